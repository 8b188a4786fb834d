/*
 * Stores the column buffers of a table instance in the order of its metadata. Buffers are either
 * created from the metadata or cloned from another instance, and each instance draws its own
 * alias. Lookups, clearing and comparison all work on that one vector.
 */
#include "rdbms/query/ASDomainImp.h"

#include "rdbms/Errors.h"
#include "rdbms/query/uniqueAlias.h"

namespace rdbms {

ASDomainImp::ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database)
    : alias_(uniqueAlias("T")), meta_(meta), database_(database) {
  // Read once, as the setting applies to the whole loop.
  const bool log = memLog();
  if (log) logger.debug() << "Bounding buffers for table '" << meta_.name() << "'";
  const unsigned int count = meta_.attributesAmount();
  columns_.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    const ASAttributeMeta& column = meta_[i];
    columns_.emplace_back(column, getBufferByMeta(column, database_.encrypter()));
    if (log) logColumn(columns_.back());
  }
}

// The metadata body is shared and may have grown since `source` was filled: three buffers against
// four columns raise here instead of giving an incomplete instance.
ASDomainImp::ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database,
                         const std::vector<Column>& source)
    : alias_(uniqueAlias("T")), meta_(meta), database_(database) {
  if (source.size() != meta_.attributesAmount()) {
    raiseError(kErrorGeneric, "[ASDomainImp]: vector sized do not match.");
  }
  const bool log = memLog();
  if (log) logger.debug() << "Bounding buffers for table '" << meta_.name() << "'";
  columns_.reserve(source.size());
  for (const Column& column : source) {
    // Cloning the buffer, rather than copying the handle, is what separates the new instance's
    // values from the source's.
    columns_.emplace_back(column.first, column.second.clone());
    if (log) logColumn(columns_.back());
  }
}

ASDomainImp::~ASDomainImp() = default;

bool ASDomainImp::memLog() const { return database_.config().get("MemLog", false); }

void ASDomainImp::logColumn(const Column& column) const {
  logger.debug() << column.second.bufferSize() << " bytes bound for column '" << column.first.name()
                 << "'";
}

ASDomain ASDomainImp::clone() { return ASDomain(*new ASDomainImp(meta_, database_, columns_)); }

ASDomainImp::Column ASDomainImp::column(unsigned int index) {
  if (index >= columns_.size()) raiseError(kErrorGeneric, "[ASDomainImp]: index is out of range.");
  return columns_[index];
}

// Linear search with an exact, case-sensitive match; a name that is not found raises and never
// yields an empty column.
ASDomainImp::Column ASDomainImp::column(const std::string& name) {
  for (const Column& column : columns_) {
    if (column.first.name() == name) return column;
  }
  raiseError(kErrorGeneric,
             "Table \"" + meta_.name() + "\" does not have attribute \"" + name + "\".");
}

void ASDomainImp::SetNull() {
  for (Column& column : columns_) column.second.SetNull();
}

// Orders by table name, then by key columns in index order, where the first difference decides.
// Keys (1, 5) and (1, 7) tie on the first column, and 5 < 7 gives true. Equal keys give false both
// ways, and so do two instances of one table without key columns.
bool ASDomainImp::less(ASDomainImp& other) {
  if (name() != other.name()) return name() < other.name();
  const unsigned int keys = meta_.getKeyAttributesAmount();
  for (unsigned int i = 0; i < keys; ++i) {
    const std::string& key = meta_.getKeyMeta(i).name();
    const base_buffer mine = column(key).second;
    const base_buffer theirs = other.column(key).second;
    if (!(mine == theirs)) return mine < theirs;
  }
  return false;
}

}  // namespace rdbms
