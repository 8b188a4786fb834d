// How a package's content is delivered: the generic record of the descriptor's "content"
// element, and the container-template view of it (the only kind there is).
//
// Shared handles over records made by MetadataHelper::createContentDeliveryInfo; the records
// keep the descriptor's document alive. The template list of the view is read on the first
// call of `templates` and published only once read whole: it may be called from several
// threads, and a failed read leaves nothing behind for the next call to read again. Failures
// are Xib::Util::Exception.
#pragma once

#include "xib/Meta/AspectInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ContentDeliveryInfo {
 public:
  class ContentDeliveryInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit ContentDeliveryInfo(ContentDeliveryInfoImp& imp);
  ContentDeliveryInfo(const ContentDeliveryInfo& other);
  ContentDeliveryInfo& operator=(const ContentDeliveryInfo& other);
  virtual ~ContentDeliveryInfo();

  // The descriptor's aspect record of the delivery element's namespace.
  AspectInfo aspect() const;

 protected:
  std::shared_ptr<ContentDeliveryInfoImp> imp_;
};

namespace Nuvrak {

// A template's checksum: the algorithm and the sum as written (neither is checked).
class XIB_EXPORT CheckSum {
 public:
  class CheckSumImp;

  explicit CheckSum(CheckSumImp& imp);
  CheckSum(const CheckSum& other);
  CheckSum& operator=(const CheckSum& other);
  ~CheckSum();

  const std::string& algorithm() const;
  const std::string& sum() const;

 private:
  std::shared_ptr<CheckSumImp> imp_;
};

// One container template: where it is (a path, a URL or a file name) and its checksum.
class XIB_EXPORT NuvrakTemplate {
 public:
  class NuvrakTemplateImp;

  enum location_t { PATH = 0, URL = 1, FILENAME = 2 };

  explicit NuvrakTemplate(NuvrakTemplateImp& imp);
  NuvrakTemplate(const NuvrakTemplate& other);
  NuvrakTemplate& operator=(const NuvrakTemplate& other);
  ~NuvrakTemplate();

  const std::string& location() const;
  location_t locationType() const;
  const boost::optional<CheckSum>& checkSum() const;

 private:
  std::shared_ptr<NuvrakTemplateImp> imp_;
};

// The container-template view of a delivery.
class XIB_EXPORT ContentDeliveryInfo : public Meta::ContentDeliveryInfo {
 public:
  class ContentDeliveryInfoImp;

  // Shares `delivery`'s record; throws "Incorrect conversion from HandlerInfo aspect <ns> to
  // aspect <nuvrakNS>" when it is of another kind.
  explicit ContentDeliveryInfo(const Meta::ContentDeliveryInfo& delivery);
  explicit ContentDeliveryInfo(ContentDeliveryInfoImp& imp);
  ContentDeliveryInfo(const ContentDeliveryInfo& other);
  ContentDeliveryInfo& operator=(const ContentDeliveryInfo& other);
  ~ContentDeliveryInfo() override;

  // "class" of the templates element, when present (also when empty).
  const boost::optional<std::string>& templateClass() const;
  // The "path" of the "archive-root" child, else the "archive-root" attribute, when present.
  const boost::optional<std::string>& archiveRoot() const;
  // The templates in document order. Throws the template errors of the descriptor.
  Util::SharedList<NuvrakTemplate> templates() const;

 private:
  ContentDeliveryInfoImp& imp() const;
};

}  // namespace Nuvrak
}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::Nuvrak::NuvrakTemplate);
