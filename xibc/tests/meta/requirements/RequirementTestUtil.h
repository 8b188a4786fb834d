// Descriptor fixtures for the requirement tests: requirement elements placed in a group of a
// choice, so that the library's own reader turns them into requirements.
#pragma once

#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/RequirementChoice.h"
#include "xib/Meta/RequirementGroup.h"
#include "xib/Meta/RequirementInfo.h"

#include <libxml/tree.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace metatest {

// Every aspect prefix the fixtures use.
inline std::string requirementNamespaces() {
  return "xmlns:php='" + ns("php") + "' xmlns:db='" + ns("db") + "' xmlns:mysql='" +
         ns("db/mysql") + "' xmlns:asp='" + ns("aspnet") + "' xmlns:apache='" + ns("apache") +
         "' xmlns:hw='" + ns("hardware") + "' xmlns:env='" + ns("environment") + "' xmlns:perl='" +
         ns("perl") + "' xmlns:dns='" + ns("dns") + "' xmlns:iis='" + ns("iis") + "' xmlns:mail='" +
         ns("mail") + "' xmlns:lic='" + ns("licensing") + "' xmlns:svc='" + ns("service") +
         "' xmlns:match='" + ns("matching") + "' xmlns:other='urn:other'";
}

// A descriptor holding `choice` (a "choice" element) inside a service's requirements element.
struct ChoiceFixture {
  explicit ChoiceFixture(const std::string& choice)
      : helper(descriptor("<service id='s'><requirements>" + choice + "</requirements></service>",
                          requirementNamespaces())) {}

  xmlNode* choiceElement() const {
    return xmlFirstElementChild(xmlFirstElementChild(xmlFirstElementChild(helper.getRootNode())));
  }
  Xib::Meta::RequirementChoice choice() const {
    return helper.createRequirementChoice(choiceElement());
  }

  Xib::Controller::MetadataHelper helper;
};

// The requirements that the reader makes of the elements `body`.
struct RequirementsFixture : ChoiceFixture {
  explicit RequirementsFixture(const std::string& body)
      : ChoiceFixture("<choice><requirements id='g'>" + body + "</requirements></choice>") {}

  Xib::Util::SharedList<Xib::Meta::RequirementInfo> list() const {
    return choice().requirementGroups().begin()->requirements();
  }
  std::vector<Xib::Meta::RequirementInfo> all() const {
    Xib::Util::SharedList<Xib::Meta::RequirementInfo> items = list();
    return std::vector<Xib::Meta::RequirementInfo>(items.begin(), items.end());
  }
  // The only requirement; fails the test when there is not exactly one.
  Xib::Meta::RequirementInfo only() const {
    std::vector<Xib::Meta::RequirementInfo> items = all();
    if (items.size() != 1) {
      throw std::runtime_error("expected one requirement, got " + std::to_string(items.size()));
    }
    return items.front();
  }
};

}  // namespace metatest
