#include "deadlock_detector/DeadlockDetector.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>
#include <vector>

namespace latchd {

namespace {

const char kPrefix[] = "[Deadlock Detector] ";

}  // namespace

bool DeadlockDetector::run(const Vertices& graph) {
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Deadlock detector began to detect.");
  const Waits waits = waitsByHolder(graph, NonBlockMultiLock::monotonicNs());
  bool found = false;
  // Whether some token is on a cycle does not depend on where the search starts.
  for (int32_t v = 0; v < static_cast<int32_t>(graph.size()) && !found; ++v)
    if (graph[v].type == Token && !waits[v].empty()) found = findCycleThrough(graph, waits, v);
  LOG4CPLUS_DEBUG(log, kPrefix << "Deadlock detector was completed. Deadlock "
                               << (found ? "detected." : "not detected."));
  return found;
}

DeadlockDetector::Waits DeadlockDetector::waitsByHolder(const Vertices& graph, int64_t now) {
  const auto n = static_cast<int32_t>(graph.size());
  // Hold edges by resource: (holder, edge).
  std::vector<std::vector<std::pair<int32_t, const Edge*>>> holds(graph.size());
  for (int32_t v = 0; v < n; ++v) {
    if (graph[v].type != Token) continue;
    for (const Edge& edge : graph[v].edges)
      if (edge.to >= 0 && edge.to < n) holds[edge.to].emplace_back(v, &edge);
  }
  Waits waits(graph.size());
  for (int32_t r = 0; r < n; ++r) {
    if (graph[r].type != Resource) continue;
    for (const Edge& wait : graph[r].edges) {
      if (wait.to < 0 || wait.to >= n) continue;
      bool holdsHere = false;
      for (const auto& [holder, hold] : holds[r]) {
        holdsHere = holdsHere || holder == wait.to;
        if (holder == wait.to || compatible(wait.type, hold->type)) continue;
        waits[holder].push_back(Wait{wait.to, holder, r, hold, &wait, false});
      }
      // The queue: a request waits behind every earlier live conflicting request of another
      // token, unless its own token holds something here (two guessed places: neither).
      if (holdsHere) continue;
      for (const Edge& ahead : graph[r].edges) {
        if (ahead.to < 0 || ahead.to >= n || ahead.to == wait.to || ahead.arrival >= wait.arrival ||
            (ahead.guessed && wait.guessed) ||
            now - ahead.askedNs > NonBlockMultiLock::kStaleWaiterNs ||
            compatible(wait.type, ahead.type))
          continue;
        waits[ahead.to].push_back(Wait{wait.to, ahead.to, r, &ahead, &wait, true});
      }
    }
  }
  return waits;
}

bool DeadlockDetector::searchFrom(int32_t token, int64_t now) {
  const auto n = static_cast<int32_t>(vertices.size());
  if (token < 0 || token >= n) return false;
  // Kept from one search to the next in this thread: a search allocates nothing once warm.
  struct Scratch {
    // Per token: the resources it asks for, with the request; per resource: its holders.
    std::vector<std::vector<std::pair<int32_t, const Edge*>>> asks, holds;
    std::vector<Wait> via;
    std::vector<char> seen;
    // Per resource and type: the latest arrival whose queue was walked (0: none).
    std::vector<std::array<uint64_t, 4>> walked;
    std::vector<int32_t> queue;
  };
  static thread_local Scratch scratch;
  Scratch& s = scratch;
  auto reset = [n](auto& table) {
    if (table.size() < static_cast<std::size_t>(n)) table.resize(n);
    for (int32_t v = 0; v < n; ++v) table[v].clear();
  };
  reset(s.asks);
  reset(s.holds);
  s.via.assign(n, Wait{});
  s.seen.assign(n, 0);
  s.walked.assign(n, std::array<uint64_t, 4>{});
  s.queue.clear();
  for (int32_t v = 0; v < n; ++v) {
    for (const Edge& edge : vertices[v].edges) {
      if (edge.to < 0 || edge.to >= n) continue;
      if (vertices[v].type == Token)
        s.holds[edge.to].emplace_back(v, &edge);
      else
        s.asks[edge.to].emplace_back(v, &edge);
    }
  }
  // Walks from `token` to the tokens it waits for, and on to those they wait for; a walk that
  // comes back to `token` is a cycle of waits. Each token is entered once.
  const Wait* closing = nullptr;
  auto reach = [&](const Wait& wait) {
    if (wait.holder == token) {
      s.via.push_back(wait);
      closing = &s.via.back();
      return;
    }
    if (s.seen[wait.holder]) return;
    s.seen[wait.holder] = 1;
    s.via[wait.holder] = wait;
    s.queue.push_back(wait.holder);
  };
  s.seen[token] = 1;
  s.queue.push_back(token);
  for (std::size_t next = 0; next < s.queue.size() && closing == nullptr; ++next) {
    const int32_t waiter = s.queue[next];
    for (const auto& [r, ask] : s.asks[waiter]) {
      bool holdsHere = false;
      for (const auto& [holder, hold] : s.holds[r]) holdsHere = holdsHere || holder == waiter;
      // A later request of the same type at this resource, itself not held back by its own
      // holds here, waits for everything this one waits for there: walked already.
      uint64_t& walked = s.walked[r][ask->type];
      if (!holdsHere && walked >= ask->arrival) continue;
      for (const auto& [holder, hold] : s.holds[r]) {
        if (holder == waiter || compatible(ask->type, hold->type)) continue;
        reach(Wait{waiter, holder, r, hold, ask, false});
        if (closing) break;
      }
      if (closing) break;
      // The queue: a request waits behind every earlier live conflicting request of another
      // token, unless its own token holds something here.
      if (holdsHere) continue;
      walked = ask->arrival;
      for (const Edge& ahead : vertices[r].edges) {
        if (ahead.to < 0 || ahead.to >= n || ahead.to == waiter || ahead.arrival >= ask->arrival ||
            (ahead.guessed && ask->guessed) ||
            now - ahead.askedNs > NonBlockMultiLock::kStaleWaiterNs ||
            compatible(ask->type, ahead.type))
          continue;
        reach(Wait{waiter, ahead.to, r, &ahead, ask, true});
        if (closing) break;
      }
      if (closing) break;
    }
  }
  if (closing == nullptr) return false;
  // From the wait that closed the cycle back to `token`'s own, then in cycle order.
  std::vector<const Wait*> cycle{closing};
  for (int32_t v = closing->waiter; v != token; v = s.via[v].waiter) cycle.push_back(&s.via[v]);
  std::reverse(cycle.begin(), cycle.end());
  recordCycle(vertices, cycle);
  return true;
}

bool DeadlockDetector::findCycleThrough(const Vertices& graph, const Waits& waits, int32_t token) {
  if (token < 0 || token >= static_cast<int32_t>(graph.size())) return false;
  // Walks from `token` to the tokens that wait for it, and on to those that wait for them; a
  // walk that comes back to `token` is a cycle of waits. Each token is entered once.
  std::vector<const Wait*> via(graph.size(), nullptr);
  std::vector<char> seen(graph.size(), 0);
  std::vector<int32_t> queue{token};
  seen[token] = 1;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const int32_t holder = queue[next];
    for (const Wait& wait : waits[holder]) {
      if (wait.waiter == token) {
        std::vector<const Wait*> cycle{&wait};
        for (int32_t v = holder; v != token; v = via[v]->holder) cycle.push_back(via[v]);
        recordCycle(graph, cycle);
        return true;
      }
      if (seen[wait.waiter]) continue;
      seen[wait.waiter] = 1;
      via[wait.waiter] = &wait;
      queue.push_back(wait.waiter);
    }
  }
  return false;
}

void DeadlockDetector::recordCycle(const Vertices& graph, const std::vector<const Wait*>& cycle) {
  // cycle[0] is the wait of the searched token; each later wait's waiter holds (or asked
  // before it for) what the one before it waits for. Along the edges: a resource leads to its
  // waiter (the wait edge), and a token to what it holds (the hold edge) or to the resource
  // where its request is queued ahead of another one (its wait edge, turned round).
  struct Step {
    int32_t from;
    const Edge* edge;
    int32_t to;
    int32_t queue;
  };
  std::vector<Step> steps;
  const std::size_t n = cycle.size();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = (n - j) % n;
    const Wait* wait = cycle[i];
    steps.push_back(Step{wait->resource, wait->wait, wait->wait->to,
                         wait->queued ? Edge::QueuedBehind : Edge::NotQueued});
    const Wait* next = cycle[(i + n - 1) % n];
    steps.push_back(Step{wait->waiter, next->hold, next->resource,
                         next->queued ? Edge::QueuedAhead : Edge::NotQueued});
  }
  std::size_t start = 0;
  auto name = [&](std::size_t step) {
    const ShmString& text = graph[steps[step].from].name;
    return std::string_view(text.data(), text.size());
  };
  for (std::size_t i = 0; i < steps.size(); i += 2)
    if (name(i) < name(start)) start = i;
  cycleStart = steps[start].from;
  cyclePath.clear();
  for (std::size_t k = steps.size(); k > 0; --k) {
    const Step& step = steps[(start + k - 1) % steps.size()];
    cyclePath.push_back(*step.edge);
    cyclePath.back().to = step.to;
    cyclePath.back().queue = step.queue;
  }
}

bool DeadlockDetector::runLocked() {
  Hold hold(*this);
  return run(vertices);
}

bool DeadlockDetector::runOnCopy() {
  // The copy's memory is the graph's (the arena's chain changes under the lock only), and the
  // result is recorded in the shared cyclePath: all of it under one hold, the copy gone first.
  Hold hold(*this);
  const Vertices copy(vertices);
  return run(copy);
}

std::string DeadlockDetector::edgeLine(const Vertices& graph, int32_t from,
                                       const Edge& edge) const {
  const auto n = static_cast<int32_t>(graph.size());
  auto vertexText = [&](int32_t v) {
    if (v < 0 || v >= n) return std::string();
    return std::string(vertexTypeToString(graph[v].type)) + " " +
           std::string(graph[v].name.data(), graph[v].name.size());
  };
  std::ostringstream line;
  line << "{" << vertexText(from) << " -> " << vertexText(edge.to)
       << "}:" << multiLockTypeToString(edge.type) << "(";
  bool firstNote = true;
  for (const ShmString& note : edge.notes) {
    if (!firstNote && !note.empty()) line << ", ";
    line.write(note.data(), static_cast<std::streamsize>(note.size()));
    firstNote = false;
  }
  line << ")[" << edge.count << "]";
  if (edge.queue == Edge::QueuedAhead) line << " queued ahead";
  if (edge.queue == Edge::QueuedBehind) line << " queued behind";
  line << "\n";
  return line.str();
}

std::string DeadlockDetector::cycleToString() const {
  if (cycleStart == -1) return std::string();
  std::string text;
  int32_t v = cycleStart;
  for (auto it = cyclePath.rbegin(); it != cyclePath.rend(); ++it) {
    text += edgeLine(vertices, v, *it);
    v = it->to;
  }
  return text;
}

std::vector<std::string> DeadlockDetector::cycleTokens() const {
  std::vector<std::string> tokens;
  if (cycleStart == -1) return tokens;
  auto note = [&](int32_t v) {
    if (v < 0 || v >= static_cast<int32_t>(vertices.size()) || vertices[v].type != Token) return;
    std::string name(vertices[v].name.data(), vertices[v].name.size());
    if (std::find(tokens.begin(), tokens.end(), name) == tokens.end())
      tokens.push_back(std::move(name));
  };
  int32_t v = cycleStart;
  for (auto it = cyclePath.rbegin(); it != cyclePath.rend(); ++it) {
    note(v);
    v = it->to;
  }
  return tokens;
}

std::string DeadlockDetector::graphToString() {
  Hold hold(*this);
  std::string text;
  for (std::size_t v = 0; v < vertices.size(); ++v)
    for (const Edge& edge : vertices[v].edges)
      text += edgeLine(vertices, static_cast<int32_t>(v), edge);
  return text;
}

}  // namespace latchd
