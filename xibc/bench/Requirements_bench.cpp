// Reading the requirements of a group that holds N requirements of every kind (second argument:
// elements of that many other namespaces elsewhere in the descriptor), side by side in one run
// with a bare libxml2 walk that touches the same elements. Counters: "per_requirement_us"
// of each size, "ratio" = model time / walk time, and "growth" of BM_Growth = time per
// requirement at 10,000 / time per requirement at 1,000 (1.0 is linear).
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/RequirementChoice.h"
#include "xib/Meta/RequirementGroup.h"
#include "xib/Meta/RequirementInfo.h"

#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace {

using Xib::Controller::MetadataHelper;

const std::string kNS = Xib::Meta::kStandardNamespaceURI;

// Nine kinds in turn; each yields one requirement.
std::string requirement(int i) {
  const std::string n = std::to_string(i);
  switch (i % 9) {
    case 0:
      return "<db:db><db:can-use-tables-prefix>true</db:can-use-tables-prefix><db:server-type>"
             "mysql</db:server-type><db:server-min-version>5.0</db:server-min-version><db:id>d" +
             n + "</db:id></db:db>";
    case 1:
      return "<dns:record><dns:id>r" + n +
             "</dns:id><dns:mx><dns:priority>10</dns:priority><dns:src><dns:current/></dns:src>"
             "</dns:mx></dns:record>";
    case 2:
      return "<mail:mailbox><mail:id>m" + n +
             "</mail:id><mail:access><mail:imap/></mail:access></mail:mailbox>";
    case 3:
      return "<mail:outgoing><mail:smtp/></mail:outgoing>";
    case 4:
      return "<lic:license type='key' id='l" + n + "'><lic:optional/></lic:license>";
    case 5:
      return "<svc:service><svc:id>s" + n + "</svc:id><svc:class>c</svc:class></svc:service>";
    case 6:
      return "<match:resource type='xib.user'/>";
    case 7:
      return "<hw:hardware><hw:minimal><hw:ram>512</hw:ram></hw:minimal></hw:hardware>";
    default:
      return "<env:environment><env:linux>6</env:linux><env:x86_64/></env:environment>";
  }
}

// `foreign` elements of as many other namespaces come first, so the aspect list is that long.
std::string descriptorText(int count, int foreign) {
  std::string others;
  for (int i = 0; i < foreign; ++i) {
    others += "<x:note xmlns:x='" + kNS + "/other" + std::to_string(i) + "'/>";
  }
  std::string body;
  for (int i = 0; i < count; ++i) body += requirement(i);
  const auto decl = [](const char* prefix, const char* path) {
    return std::string(" xmlns:") + prefix + "='" + kNS + "/" + path + "'";
  };
  return "<?xml version='1.0'?><application xmlns='" + kNS + "'" + decl("db", "db") +
         decl("dns", "dns") + decl("mail", "mail") + decl("lic", "licensing") +
         decl("svc", "service") + decl("match", "matching") + decl("hw", "hardware") +
         decl("env", "environment") + ">" + others +
         "<service id='s'><requirements><choice><requirements id='g'>" + body +
         "</requirements></choice></requirements></service></application>";
}

struct Fixture {
  Fixture(int count, int foreign)
      : helper(descriptorText(count, foreign)),
        choice(
            xmlFirstElementChild(xmlFirstElementChild(xmlLastElementChild(helper.getRootNode())))),
        group(xmlFirstElementChild(choice)) {}
  MetadataHelper helper;
  xmlNode* choice;
  xmlNode* group;
};

Fixture& fixture(int count, int foreign = 0) {
  // Never destroyed: built once per size for the whole run.
  static auto* fixtures = new std::map<std::pair<int, int>, Fixture*>;
  Fixture*& f = (*fixtures)[{count, foreign}];
  if (f == nullptr) f = new Fixture(count, foreign);
  return *f;
}

// A fresh choice each time, so nothing is served from a filled list.
size_t readModel(const Fixture& f) {
  size_t work = 0;
  for (const Xib::Meta::RequirementGroup& group :
       f.helper.createRequirementChoice(f.choice).requirementGroups()) {
    for (const Xib::Meta::RequirementInfo& requirement : group.requirements()) {
      work += requirement.id().size() + requirement.resourceType().size();
    }
  }
  return work;
}

// The reference: every requirement element and its children, with their text.
size_t walk(const Fixture& f) {
  size_t work = 0;
  for (xmlNode* element = xmlFirstElementChild(f.group); element != nullptr;
       element = xmlNextElementSibling(element)) {
    work += MetadataHelper::getXmlNodeNamespaceURI(element).size();
    for (xmlNode* child = xmlFirstElementChild(element); child != nullptr;
         child = xmlNextElementSibling(child)) {
      work += MetadataHelper::nodetext(child).size() + MetadataHelper::getXmlNodeName(child).size();
    }
  }
  return work;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_SideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture& f = fixture(count, static_cast<int>(state.range(1)));
  double model = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(readModel(f));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(walk(f));
    auto t2 = Clock::now();
    model += seconds(t0, t1);
    reference += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  state.counters["per_requirement_us"] = model * 1e6 / (double(state.iterations()) * count);
  state.counters["ratio"] = reference > 0 ? model / reference : 0;
}
BENCHMARK(BM_SideBySide)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Both sizes in each iteration: the growth of the time per requirement from 1,000 to 10,000.
void BM_Growth(benchmark::State& state) {
  Fixture& small = fixture(1000);
  Fixture& large = fixture(10000);
  double smallTime = 0, largeTime = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(readModel(small));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(readModel(large));
    auto t2 = Clock::now();
    smallTime += seconds(t0, t1);
    largeTime += seconds(t1, t2);
  }
  state.counters["growth"] = smallTime > 0 ? largeTime / smallTime : 0;
}
BENCHMARK(BM_Growth)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
