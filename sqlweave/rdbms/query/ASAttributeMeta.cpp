/*
 * Describes a column by name, type, size and flags, and derives value buffers from that
 * description. Handles share one counted body, so a change through precision(int) or setVornMeta()
 * shows in every copy. A column can be described fully at construction, or start with name and
 * type and be completed by setVornMeta(). Both ways end in the same encryption check.
 */
#include "rdbms/ASAttributeMeta.h"

#include "rdbms/Errors.h"
#include "rdbms/getBufferByMeta.h"

namespace rdbms {

class ASAttributeMetaImp : public Reference {
 public:
  ASAttributeMetaImp(const std::string& n, DBTypePair t, int p, int s, bool null, bool allowed,
                     int f)
      : name(n),
        type(t),
        precision(p),
        scale(s),
        nullable(null),
        encryptionAllowed(allowed),
        flags(f) {}

  // Only variable-length strings may be stored encrypted, and only where allowed.
  void checkEncryption() const {
    // Columns without the encrypted flag pass whatever their type; the type and the permission
    // matter only once the flag is set.
    if (!(flags & VornColumnMeta::kEncrypted)) return;
    if (type.first == DBT_VARCHAR && encryptionAllowed) return;
    raiseError(kErrorGeneric,
               "Unsupported type for encryption. Only variable length strings are supported and "
               "varchar encryption shall be explicitly allowed. Blobs encryption is still not "
               "supported!!!");
  }

  std::string name;
  DBTypePair type;
  std::int32_t precision;
  std::int32_t scale;
  bool nullable;
  bool encryptionAllowed;
  std::string label;
  std::int32_t flags;
};

ASAttributeMeta::ASAttributeMeta(const std::string& name, DBTypePair type,
                                 bool varcharEncryptionAllowed, bool nullable, int precision,
                                 int scale, int flags) {
  // A refused column never reaches the handle; the local share frees it.
  CountedRef<ASAttributeMetaImp> body(new ASAttributeMetaImp(name, type, precision, scale, nullable,
                                                             varcharEncryptionAllowed, flags));
  body->checkEncryption();
  ref_ = body;
}

// Starts with no flags, zero precision and encryption not allowed. A later setVornMeta() whose
// record carries kEncrypted therefore raises, even for a varchar column.
ASAttributeMeta::ASAttributeMeta(const std::string& name, DBTypePair type)
    : ref_(*new ASAttributeMetaImp(name, type, 0, 0, false, false, 0)) {}

ASAttributeMeta::ASAttributeMeta(const ASAttributeMeta& other) = default;
ASAttributeMeta::ASAttributeMeta(ASAttributeMeta&& other) noexcept = default;
ASAttributeMeta& ASAttributeMeta::operator=(const ASAttributeMeta& other) = default;
ASAttributeMeta& ASAttributeMeta::operator=(ASAttributeMeta&& other) noexcept = default;
ASAttributeMeta::~ASAttributeMeta() = default;

const std::string& ASAttributeMeta::name() const { return ref_->name; }
const std::string& ASAttributeMeta::label() const { return ref_->label; }
DBType ASAttributeMeta::dbType() const { return static_cast<DBType>(ref_->type.first); }
DBTypePair ASAttributeMeta::typePair() const { return ref_->type; }
int ASAttributeMeta::precision() const { return ref_->precision; }
// Setter that shares its name with the getter; it returns the new value and writes to the shared
// body.
int ASAttributeMeta::precision(int newPrecision) { return ref_->precision = newPrecision; }
int ASAttributeMeta::scale() const { return ref_->scale; }
int ASAttributeMeta::flags() const { return ref_->flags; }
bool ASAttributeMeta::isIdentity() const { return ref_->flags & VornColumnMeta::kIdentity; }
bool ASAttributeMeta::isEncrypted() const { return ref_->flags & VornColumnMeta::kEncrypted; }
// Either flag is enough, so an encrypted column counts as secret even without kSecret.
bool ASAttributeMeta::isSecret() const {
  return (ref_->flags & (VornColumnMeta::kEncrypted | VornColumnMeta::kSecret)) != 0;
}
int ASAttributeMeta::IsKey() const { return (ref_->flags & VornColumnMeta::kKey) ? 1 : 0; }
bool ASAttributeMeta::isNullable() const { return ref_->nullable; }
bool ASAttributeMeta::isVarcharEncryptionAllowed() const { return ref_->encryptionAllowed; }

// Flags are replaced, not merged, and a null label becomes empty. The type and the nullable
// setting stay as they were.
void ASAttributeMeta::setVornMeta(const VornColumnMeta& record) {
  ref_->label = record.label ? record.label : "";
  ref_->flags = record.flags;
  // Size 0 means the record gives none: a precision of 40 stays 40 with size 0 and becomes 100
  // with size 100.
  if (record.size != 0) ref_->precision = record.size;
  // Has to follow the assignment of flags, which it reads.
  ref_->checkEncryption();
}

// Passes a zero or negative precision on as 0; a plain cast would turn -1 into a huge unsigned
// size. The secret mark is added here, so callers get a buffer that already carries it.
base_buffer getBufferByMeta(const ASAttributeMeta& meta, const Encrypter_t* encrypter) {
  const int precision = meta.precision();
  base_buffer buffer =
      getBufferByMeta(meta.dbType(), precision > 0 ? static_cast<unsigned int>(precision) : 0u,
                      meta.isEncrypted(), meta.name(), encrypter);
  if (meta.isSecret()) buffer.markSecret();
  return buffer;
}

}  // namespace rdbms
