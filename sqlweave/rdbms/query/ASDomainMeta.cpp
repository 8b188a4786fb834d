/*
 * Keeps a table's description: its columns in order and the subset that forms the key. Columns are
 * added one at a time or built from an array of records by setVornMeta(), which also derives the
 * key list. Handles share one counted body, so a change through one copy reaches the others.
 * Lookups by name or index raise when nothing matches.
 */
#include "rdbms/ASDomainMeta.h"

#include "rdbms/Errors.h"
#include "rdbms/driver/ASDatabaseImp.h"

#include <vector>

namespace rdbms {

// keyAttributes holds further handles on column bodies, not separate descriptions, so a change to
// a column added from `attributes` shows in both lists.
class ASDomainMetaImp : public Reference {
 public:
  explicit ASDomainMetaImp(const std::string& n) : name(n), vornMetaApplied(false) {}

  std::string name;
  std::vector<ASAttributeMeta> attributes;
  std::vector<ASAttributeMeta> keyAttributes;
  bool vornMetaApplied;
};

namespace {
[[noreturn]] void outOfRange() { raiseError(kErrorGeneric, "Index is out of range"); }
}  // namespace

ASDomainMeta::ASDomainMeta(const std::string& tableName) : ref_(*new ASDomainMetaImp(tableName)) {}

ASDomainMeta::ASDomainMeta(const ASDomainMeta& other) = default;
ASDomainMeta::ASDomainMeta(ASDomainMeta&& other) noexcept = default;
ASDomainMeta& ASDomainMeta::operator=(const ASDomainMeta& other) = default;
ASDomainMeta& ASDomainMeta::operator=(ASDomainMeta&& other) noexcept = default;
ASDomainMeta::~ASDomainMeta() = default;

const std::string& ASDomainMeta::name() const { return ref_->name; }

// Names must stay unique because lookup by name returns the first match, which would hide a second
// column of the same name.
void ASDomainMeta::addAttribute(const ASAttributeMeta& column) {
  for (const ASAttributeMeta& present : ref_->attributes) {
    if (present.name() == column.name()) {
      raiseError(kErrorGeneric,
                 "Table \"" + ref_->name + "\" already has attribute \"" + column.name() + "\".");
    }
  }
  ref_->attributes.push_back(column);
}

unsigned int ASDomainMeta::attributesAmount() const {
  return static_cast<unsigned int>(ref_->attributes.size());
}

const ASAttributeMeta& ASDomainMeta::operator[](const std::string& name) const {
  for (const ASAttributeMeta& column : ref_->attributes) {
    if (column.name() == name) return column;
  }
  raiseError(kErrorGeneric,
             "Table \"" + ref_->name + "\" does not have attribute \"" + name + "\".");
}

const ASAttributeMeta& ASDomainMeta::operator[](unsigned int index) const {
  if (index >= ref_->attributes.size()) outOfRange();
  return ref_->attributes[index];
}

ASAttributeMeta& ASDomainMeta::operator[](unsigned int index) {
  if (index >= ref_->attributes.size()) outOfRange();
  return ref_->attributes[index];
}

// Empties only the key list; the columns themselves remain.
void ASDomainMeta::clearIndex() { ref_->keyAttributes.clear(); }
void ASDomainMeta::addIndex(const ASAttributeMeta& column) {
  ref_->keyAttributes.push_back(column);
}

ASAttributeMeta ASDomainMeta::getKeyMeta(unsigned int index) const {
  if (index >= ref_->keyAttributes.size()) outOfRange();
  return ref_->keyAttributes[index];
}

unsigned int ASDomainMeta::getKeyAttributesAmount() const {
  return static_cast<unsigned int>(ref_->keyAttributes.size());
}

// Takes effect once per shared body; later calls and a null array change nothing. The array ends
// at the first record whose name is null, so it must have such a terminator.
void ASDomainMeta::setVornMeta(const VornColumnMeta* records, ASDatabaseImp& database) {
  if (ref_->vornMetaApplied || !records) return;
  clearIndex();
  // Decided before the loop, since the first addAttribute() makes the list non-empty and the
  // remaining records would otherwise be taken for checks.
  const bool build = ref_->attributes.empty();
  for (const VornColumnMeta* record = records; record->name; ++record) {
    if (build) {
      addAttribute(
          ASAttributeMeta(record->name, database.getDBTypePair(static_cast<DBType>(record->type))));
      // Registered only while building; for columns already present this step is skipped.
      if (record->flags & VornColumnMeta::kIdentity) {
        database.registerIdentityColumn(ref_->name, record->name);
      }
    }
    // Looked up by name: the records may check columns that the driver described.
    ASAttributeMeta column = (*this)[std::string(record->name)];
    // `column` is a handle on the stored column's body, so this completes the entry in the table
    // too. Columns that existed beforehand keep their own label, flags and precision.
    if (build) column.setVornMeta(*record);
    // Must come after setVornMeta(): a column just built has no flags until then and would never
    // be taken as a key.
    if (column.IsKey() != 0) addIndex(column);
  }
  ref_->vornMetaApplied = true;
}

bool ASDomainMeta::isVornMetaApplied() const { return ref_->vornMetaApplied; }

}  // namespace rdbms
