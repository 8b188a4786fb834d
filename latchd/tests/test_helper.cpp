// The one helper executable of the lock-store tests; its first argument picks the command set:
//   store ...       the segment, lock-file and guard commands (helper_store.cpp)
//   store3 ...      the token, authorizer and detector commands (helper_store3.cpp)
//   container ...   the container's multi-process commands (helper_container.cpp)
// Each set sees its own arguments as if it were the program (the mode stands in argv[0]).
#include <cstring>

int storeMain(int argc, char** argv);
int store3Main(int argc, char** argv);
int containerMain(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "store") == 0) return storeMain(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "store3") == 0) return store3Main(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "container") == 0) return containerMain(argc - 1, argv + 1);
  return 2;
}
