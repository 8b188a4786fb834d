// Metadata of one column: name, type pair, size, scale, nullability, label and flags
// (VornColumnMeta::Flags: 0x01 key, 0x02 encrypted, 0x10 identity, 0x100 secret).
//
// A handle (Reference.h): copies share one body, which the table metadata holds too. The
// body is changed after it is built only by precision(int) and setVornMeta, both before the
// table is handed out; afterwards it is only read and may be shared between threads.
#pragma once

#include "rdbms/DBType.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/Reference.h"
#include "rdbms/VornColumnMeta.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ASAttributeMetaImp;
class ASDomainMeta;

class SQLWEAVE_EXPORT ASAttributeMeta {
 public:
  ASAttributeMeta(const ASAttributeMeta& other);
  ASAttributeMeta(ASAttributeMeta&& other) noexcept;
  ASAttributeMeta& operator=(const ASAttributeMeta& other);
  ASAttributeMeta& operator=(ASAttributeMeta&& other) noexcept;
  ~ASAttributeMeta();
  // Drivers use this form when they describe a table from the server's catalogue. An
  // encrypted column (flag 0x02) is accepted only for type 1 with encryption allowed; any
  // other raises "Unsupported type for encryption. ..." and no metadata comes into being.
  ASAttributeMeta(const std::string& name, DBTypePair type, bool varcharEncryptionAllowed,
                  bool nullable, int precision, int scale, int flags);

  const std::string& name() const;
  const std::string& label() const;
  DBType dbType() const;
  DBTypePair typePair() const;
  int precision() const;
  int precision(int newPrecision);
  int scale() const;
  int flags() const;
  bool isIdentity() const;
  bool isEncrypted() const;
  // Encrypted or secret: the column's values are marked secret (base_buffer::markSecret).
  bool isSecret() const;
  int IsKey() const;
  bool isNullable() const;
  bool isVarcharEncryptionAllowed() const;

  // Applies a registered record: label and flags replaced, the precision replaced when the
  // record gives a size; then the encryption rule, whose failure keeps those changes.
  void setVornMeta(const VornColumnMeta& record);

 private:
  friend class ASDomainMeta;
  // The form metadata records start from: no size, not nullable, encryption not allowed.
  ASAttributeMeta(const std::string& name, DBTypePair type);

  CountedRef<ASAttributeMetaImp> ref_;
};

// A new NULL buffer for the column, handing `encrypter` to an encrypted string column; marked
// secret when the column is.
SQLWEAVE_EXPORT base_buffer getBufferByMeta(const ASAttributeMeta& meta,
                                            const Encrypter_t* encrypter);

}  // namespace rdbms
