// Body of ASDomain: a table instance's alias, metadata, database and column buffers.
#pragma once

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASDomainMeta.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"

#include <string>
#include <utility>
#include <vector>

namespace rdbms {

class ASDomainImp : public Reference {
 public:
  using Column = std::pair<ASAttributeMeta, base_buffer>;

  // One new NULL buffer per column of `meta`.
  ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database);
  ~ASDomainImp() override;

  // A new instance with a new alias and copies of this instance's values.
  virtual ASDomain clone();
  virtual Column column(unsigned int index);
  virtual Column column(const std::string& name);
  virtual void SetNull();
  virtual bool less(ASDomainImp& other);

  const std::string& label() const { return label_; }
  const std::string& alias() const { return alias_; }
  void alias(const std::string& alias) { alias_ = alias; }
  const ASDomainMeta& meta() const { return meta_; }
  const ASDatabase& database() const { return database_; }
  const std::string& name() const { return meta_.name(); }
  unsigned int size() const { return static_cast<unsigned int>(columns_.size()); }

 private:
  // Built by clone: the buffers are copies of `source`.
  ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database,
              const std::vector<Column>& source);
  bool memLog() const;
  void logColumn(const Column& column) const;

  std::string label_;
  std::string alias_;
  ASDomainMeta meta_;
  ASDatabase database_;
  std::vector<Column> columns_;
};

}  // namespace rdbms
