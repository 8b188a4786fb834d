#include "korvel/registry/Registry.h"

namespace korvel {
namespace registry {

struct ChangeWatcher::Impl {};

ChangeWatcher::ChangeWatcher(const Key&, bool) : impl_(new Impl) {}
ChangeWatcher::~ChangeWatcher() = default;
long ChangeWatcher::status() const { return kFileNotFound; }
bool ChangeWatcher::wait(int) { return false; }
int ChangeWatcher::fd() const { return -1; }

}  // namespace registry
}  // namespace korvel
