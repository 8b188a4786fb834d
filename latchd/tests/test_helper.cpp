// The one helper executable of the lock-store tests; its first argument picks the command set:
//   store ...       the segment, lock-file and guard commands (helper_store.cpp)
//   authorizer ...  the token, authorizer and detector commands (helper_authorizer.cpp)
//   container ...   the container's multi-process commands (helper_container.cpp)
// Each set sees its own arguments as if it were the program (the mode stands in argv[0]).
#include <cstring>

namespace latchd {
int storeMain(int argc, char** argv);
int authorizerMain(int argc, char** argv);
int containerMain(int argc, char** argv);
}  // namespace latchd

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "store") == 0) return latchd::storeMain(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "authorizer") == 0) return latchd::authorizerMain(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "container") == 0) return latchd::containerMain(argc - 1, argv + 1);
  return 2;
}
