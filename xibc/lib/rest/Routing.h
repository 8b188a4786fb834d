// The endpoint's routing tree: each route is a URI template cut at "/", each segment a sequence
// of literal text and variables ("{name}"); a request path is walked segment by segment and
// the variables met on the way are collected by name.
//
// Request segments are matched by a small matcher of our own, not by a regular expression built
// from the template: literal text compares without regard to ASCII case and a variable takes any
// run of characters without "/", "?" or "#". Nothing in a request can change what is matched,
// and no request, however long, recurses deeper than the template has parts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {
namespace RESTfull {

struct UriTemplatePart {
  bool isVariable = false;
  // The literal text, or the variable's name.
  std::string text;
};

struct UriSegmentTemplate {
  std::vector<UriTemplatePart> parts;
};

// The order of the children of a node: fewer parts first; then part by part, a literal before a
// variable, literals by their lower-case texts (global locale, byte by byte), variables equal
// whatever their names.
struct UriSegmentTemplateLess {
  bool operator()(const UriSegmentTemplate& a, const UriSegmentTemplate& b) const;
};

// One segment of a template: literal parts and variables written "{name}", "{ name }" or
// "{name:anything}".
UriSegmentTemplate splitUriTemplate(const std::string& segment);

class RoutingNode;

struct RouteMatch {
  // Null when nothing matched.
  RoutingNode* node = nullptr;
  std::map<std::string, std::string> variables;
};

class RoutingNode {
 public:
  RoutingNode();
  RoutingNode(const RoutingNode&) = delete;
  RoutingNode& operator=(const RoutingNode&) = delete;
  ~RoutingNode();

  // The node at which the route ends (marked terminal); an empty path gives this node.
  RoutingNode* addRoute(const std::string& path);
  // The path is taken as received: not percent-decoded, a query string part of the last segment.
  RouteMatch matchRoute(const std::string& path);
  // Whether a route ended at that path; it is removed and the tree below this node pruned.
  bool removeRoute(const std::string& path);

  bool terminal() const { return terminal_; }
  int routeId() const { return routeId_; }
  void setRouteId(int id) { routeId_ = id; }
  std::size_t childCount() const { return children_.size(); }

 private:
  void prune();

  bool terminal_ = false;
  int routeId_ = 0;
  std::map<UriSegmentTemplate, std::unique_ptr<RoutingNode>, UriSegmentTemplateLess> children_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
