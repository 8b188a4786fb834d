// DeadlockDetector: the wait-for graph of the lock store, kept in the shared segment as a
// member of the shared multi-lock container, one per segment.
//
// Vertices are resources and tokens in one name space; an edge from a resource to a token is
// a pending request of that lock type, an edge from a token to a resource a held lock. A token
// waits for another when it asks for a resource on which the other holds a conflicting type; a
// deadlock is a cycle of such waits: a cycle of the graph in which, at every resource on it,
// the type asked for conflicts with the type held and the asking token is not the holder (a
// holder is never refused for its own holds, so one upgrader alone waits for nobody). Every
// `checkPeriod`-th request (counted over all processes) searches for a deadlock through the
// requesting token, whatever the order of the vertices, walking only what that token waits for
// (so its cost does not grow with the waiters elsewhere, nor with a queue's length squared),
// and fails that request with
// DeadlockException, withdrawing its wait edge in the same hold of `mutex`: no other process
// ever sees the cycle the refusal ended. A vertex left without edges (a token without locks
// and waits, a resource nobody holds or asks for) stays idle, to be used again by the next
// request of its name without touching the allocator; idle vertices are dropped together when
// the vertex table is full, when a search finds them to be most of the graph, and at once for
// a token whose waits are withdrawn (its client ended or died). So the graph holds what is
// live plus a bounded share of idle vertices, and its cost is bounded by that. Edges given
// up go to a small spare list and are used again, notes storage included. Every
// `clearPeriod`-th decline or release still runs `clear`, which drops every idle vertex.
// Both periods are read from
// "deadlock.check_period" and "deadlock.clear_period" when the record is built; a period of 0 (or
// below) switches that part off, and with the check period off every operation returns at once.
//
// The store's reports (waitOn, granted, withdrawn, released, tokenLeft) keep the graph small:
// a hold only matters where somebody waits, so the graph holds the holds of a resource only
// while a request waits on it. The first wait on a resource mirrors its holds from the store's
// record into the graph (the resource is then "mirrored", counted per stripe of the store);
// while it is, the grants, releases and withdrawn waits on it are told to the graph, and when
// its last request leaves, its holds leave with it. Every such report is made under the stripe
// of the resource's name, which is also the only place where the per-stripe count changes: a
// grant or release on a stripe without a mirrored resource reads that count and does nothing
// else, so an uncontended lock and its release cost the detector nothing but that read. A grant
// is never searched (it waits for nobody); a refused try-lock is searched as a wait and its
// edge withdrawn again. The other operations (request, acquire, decline, release) take the
// graph as they are told, everything recorded.
//
// Concurrency: every reading and change of the graph and its counters happens under `mutex`,
// a spin word in the segment that records its owner (pid and start time); a waiter that finds
// the owner ended (or its pid now another process's) takes the word over. The graph's memory
// comes from the segment allocator through the detector's arena, whose out-of-memory error
// reaches the caller with what was added before it left in place.
//
// Crash safety: a process killed inside an operation leaves the graph's containers in any
// state, half-linked included. Nobody walks them again: the next holder of `mutex` finds the
// word taken over from an ended holder (`abandoned`) and starts the graph again, empty. Every
// block the graph ever took is linked in the arena's chain (only the forward links are relied
// on, and each is one store); starting again re-makes the containers empty in place, gives
// back every block of the chain and zeroes the mirrored counts, last of all. What the graph
// held is rebuilt from the store's records as the waiters ask again (a waiter asks at least
// every second): each first wait on a resource mirrors its holds from its record, and each
// request carries its place in the record's queue, so that the rebuilt queues are the records'
// whatever order the waiters ask again in. So a death costs at most the one block it was
// linking and a deadlock is found at most a wait for the next asks later, never a false one:
// the graph never holds more than the records say. A process that dies holding a stripe of the
// store may have changed a record there without telling the graph: the stripe's next taker has
// the graph forget the stripe's resources (forgetStripe), mirrored again at their next waits.
#pragma once

#include "SharedTypes.h"
#include "authorizer/ProcessLiveness.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/container/list.hpp>
#include <boost/container/map.hpp>
#include <boost/container/string.hpp>
#include <boost/container/vector.hpp>
#include <boost/interprocess/offset_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace log4cplus {
class Logger;
}

namespace latchd {

class LM_LIB_EXPORT DeadlockDetector {
 public:
  // The graph's memory: segment blocks, each linked into one chain from the arena in front of
  // its payload, so that every block can be given back without reading the containers that
  // use them. Every call is made under `mutex`.
  class LM_LIB_EXPORT Arena {
   public:
    explicit Arena(ShmSegmentManager* manager);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // A block of `bytes` (16-byte aligned); throws std::bad_alloc when the segment is full.
    void* take(std::size_t bytes);
    void give(void* payload) noexcept;
    // Gives back every block of the chain. Nothing may use them any more.
    void giveAll() noexcept;
    // Blocks in the chain (a walk; tests).
    std::size_t blocks() const;

   private:
    struct Link {
      boost::interprocess::offset_ptr<Link> next;
      boost::interprocess::offset_ptr<Link> prev;
    };
    static_assert(sizeof(Link) == 16, "a link keeps the payload's alignment");
    boost::interprocess::offset_ptr<ShmSegmentManager> manager_;
    // The chain's head and tail: a walk from root_.next along `next` meets every live block and
    // comes back here; `prev` links are right unless a holder died, and then nobody reads them
    // before giveAll.
    Link root_;
  };

  // An allocator of the arena.
  template <class T>
  class GraphAllocator {
   public:
    using value_type = T;
    using pointer = boost::interprocess::offset_ptr<T>;
    using const_pointer = boost::interprocess::offset_ptr<const T>;
    using void_pointer = boost::interprocess::offset_ptr<void>;
    using const_void_pointer = boost::interprocess::offset_ptr<const void>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    template <class U>
    struct rebind {
      using other = GraphAllocator<U>;
    };

    explicit GraphAllocator(Arena* arena) : arena_(arena) {}
    template <class U>
    GraphAllocator(const GraphAllocator<U>& other) : arena_(other.arena()) {}

    pointer allocate(size_type n) {
      if (n > max_size()) throw std::bad_alloc();
      return pointer(static_cast<T*>(arena_->take(n * sizeof(T))));
    }
    void deallocate(const pointer& p, size_type) noexcept {
      if (p) arena_->give(p.get());
    }
    size_type max_size() const { return (std::size_t(1) << 40) / sizeof(T); }
    Arena* arena() const { return arena_.get(); }
    template <class U>
    bool operator==(const GraphAllocator<U>& other) const {
      return arena() == other.arena();
    }
    template <class U>
    bool operator!=(const GraphAllocator<U>& other) const {
      return arena() != other.arena();
    }

   private:
    boost::interprocess::offset_ptr<Arena> arena_;
  };

  template <class T>
  using Allocator = GraphAllocator<T>;
  using ShmString = boost::container::basic_string<char, std::char_traits<char>, Allocator<char>>;

  enum VertexType : int32_t { Resource = 0, Token = 1 };
  // The stripes of the store (SharedMultiLockContainer::kStripes).
  static constexpr uint32_t kStripes = 256;
  // A record of the store: its holds are mirrored into the graph.
  using StoreRecord = NonBlockMultiLock::MultiLock<SharedTypes>;

  // A missing vertex or edge: an internal error of the graph, not a lock-manager exception.
  class LM_LIB_EXPORT UnknownEdgeException : public std::runtime_error {
   public:
    explicit UnknownEdgeException(const std::string& text);
    ~UnknownEdgeException() override;
  };

  struct LM_LIB_EXPORT Edge {
    using Notes = boost::container::vector<ShmString, Allocator<ShmString>>;

    Edge(int32_t to, MultiLockTypes type, const Allocator<void>& allocator);
    // Same edge: same target and lock type; notes and count take no part.
    bool operator==(const Edge& other) const { return to == other.to && type == other.type; }
    void addNote(const std::string& text);

    // How a step of a recorded cycle passes through a resource's queue (cyclePath only).
    enum Queue : int32_t { NotQueued = 0, QueuedAhead = 1, QueuedBehind = 2 };

    Notes notes;
    int32_t to;
    MultiLockTypes type;
    int32_t count;
    // Requests only: their place in the resource's queue (for a request of the store, its
    // waiter's arrival number in the record; else the detector's request number) and when they
    // were last asked (CLOCK_MONOTONIC ns).
    uint64_t arrival = 0;
    int64_t askedNs = 0;
    int32_t queue = NotQueued;
    // A request (from a resource to the token asking), not a hold.
    bool request = false;
    // A request without a record that arrived while the graph was being rebuilt after a mend
    // (the waiters asking again in any order): its place in the queue is not known against
    // others such. A request of the store is never guessed: it carries its record's order.
    bool guessed = false;
  };

  struct LM_LIB_EXPORT Vertex {
    using Edges = boost::container::list<Edge, Allocator<Edge>>;

    Vertex(const std::string& name, VertexType type, const Allocator<void>& allocator);

    Edges edges;
    ShmString name;
    int32_t type;
    // Edges of other vertices that end here.
    int32_t incoming = 0;
    // A resource whose holds are mirrored from the store's record: the stripe of its name;
    // -1 otherwise.
    int32_t stripe = -1;
  };

  using Vertices = boost::container::vector<Vertex, Allocator<Vertex>>;
  using VertexIndex = boost::container::map<ShmString, int32_t, NonBlockMultiLock::ByteLess,
                                            Allocator<std::pair<const ShmString, int32_t>>>;
  using Path = boost::container::vector<Edge, Allocator<Edge>>;

  // 0 free, else the holder: its ProcessWord (pid, pid namespace and a fold of its start time,
  // which tells a later process given the same pid from the holder). Not recursive. A taker
  // that finds the holder ended takes the word over and marks it abandoned: what it guards may
  // be half-changed until the new holder mends it. A holder of another pid namespace is never
  // found ended from here: one whose hold has stayed kForeignHoldNs, as a taker sees it (the
  // graph is held for microseconds), is taken for a dead one.
  class LM_LIB_EXPORT SpinMutex {
   public:
    void lock();
    void unlock();
    // The holder's pid, 0 when free.
    uint32_t owner() const {
      return static_cast<uint32_t>(ProcessWord::pid(word_.load(std::memory_order_relaxed)));
    }
    // Taken over from an ended holder, and not mended since. Read by the holder.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire) != 0; }
    void mended() { abandoned_.store(0, std::memory_order_release); }
    // The word of the holder `pid` of this pid namespace started at `startTime` (clock ticks
    // after boot): its ProcessWord.
    static uint64_t holderWord(uint32_t pid, uint64_t startTime);
    // Whether the holder written in `word` has ended (or its pid is another process's now);
    // never for a holder of another pid namespace.
    static bool holderEnded(uint64_t word);
    // How long one hold by a process of another pid namespace may stay before a taker takes
    // the word over.
    static constexpr int64_t kForeignHoldNs = 5'000'000'000;
    // Tests: the word as a holder left it.
    void TEST_setWord(uint64_t word) { word_.store(word, std::memory_order_release); }

   private:
    std::atomic<uint64_t> word_{0};
    std::atomic<uint32_t> abandoned_{0};
    // Counts the holds (taken on every lock), so that a waiter tells one long hold from many
    // short ones of the same process. In what was the class's padding.
    std::atomic<uint32_t> holds_{0};
  };
  static_assert(sizeof(SpinMutex) == 16, "the hold count takes no room of its own");

  // A hold of `mutex`; the graph made whole first when it was abandoned.
  class LM_LIB_EXPORT Hold {
   public:
    explicit Hold(DeadlockDetector& detector);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    DeadlockDetector& detector_;
  };

  explicit DeadlockDetector(const SharedTypes::allocator<void>& allocator);
  DeadlockDetector(const DeadlockDetector&) = delete;
  DeadlockDetector& operator=(const DeadlockDetector&) = delete;

  // Not const: the logging macros copy a const logger (two atomic reference-count changes
  // for every line, printed or not) and take a non-const one by reference.
  static log4cplus::Logger& logger();
  // "RESOURSE", "TOKEN", or "" for any other number.
  static const char* vertexTypeToString(int32_t type);
  // False when the two lock types conflict.
  static bool compatible(MultiLockTypes a, MultiLockTypes b);

  // The operations the container reports. `request` throws DeadlockException with the cycle
  // text when its search finds a cycle that the token is part of; the wait edge is gone by
  // then (the refused request waits for nothing). It returns true when the wait edge was made
  // by this call. acquire, decline and release
  // throw UnknownEdgeException for what the graph does not hold, and change nothing then.
  bool request(const std::string& resource, const std::string& token, MultiLockTypes type,
               const std::string& note, bool skipCheck);
  void acquire(const std::string& resource, const std::string& token, MultiLockTypes type);
  void decline(const std::string& resource, const std::string& token, MultiLockTypes type);
  void release(const std::string& resource, const std::string& token, MultiLockTypes type);
  // Withdraws every wait of `token` (its clients wait nowhere any more, or are gone).
  void withdrawWaits(const std::string& token);

  // The store's reports, each made under the stripe `stripe` of the resource's name (see the
  // head of the file). waitOn: a request refused by `record`; `arrival`, when the client now
  // waits in its queue, is its waiter's arrival number there, which places the request in the
  // graph's queue of the resource; else (a refused try-lock) it is searched, behind every
  // waiter, and its edge, when this call made it, withdrawn again. Throws DeadlockException as
  // request does.
  void waitOn(const std::string& resource, const std::string& token, MultiLockTypes type,
              uint32_t stripe, const StoreRecord& record, std::optional<uint64_t> arrival);
  void granted(const std::string& resource, const std::string& token, MultiLockTypes type,
               uint32_t stripe);
  void withdrawn(const std::string& resource, const std::string& token, MultiLockTypes type,
                 uint32_t stripe);
  void released(const std::string& resource, const std::string& token, MultiLockTypes type,
                uint32_t stripe);
  // The token's end gave back its holds on `resource` and its client's wait there (one record
  // of its release, under that record's stripe like every report above): every hold of the
  // token on it and every wait of the token for it leave the graph, whatever counts the graph
  // had (a release made in the record and never told included). A hold that another client of
  // the token takes there later is told later, and stays.
  void tokenLeft(const std::string& resource, const std::string& token, uint32_t stripe);
  // The store's stripe `stripe` was taken over from a process that died holding it: what that
  // process told the graph of the stripe's records may fall short of what it changed in them
  // (a release made in the record and never reported). Every mirrored resource of the stripe
  // leaves the graph, its holds and its waits, to be mirrored again from its record at its
  // next wait (the waiters ask again within a second, each in its place in the record's
  // queue). The caller holds that stripe: the store calls it when it repairs the stripe.
  void forgetStripe(uint32_t stripe);
  // Whether a resource of `stripe` is mirrored. The caller holds that stripe.
  bool mirrors(uint32_t stripe) const { return mirrored[stripe % kStripes] != 0; }
  // Drops the vertices without edges in or out, renumbers the rest in their order and empties
  // `cyclePath`. Takes `mutex`.
  void clear();

  // Graph primitives; the caller holds `mutex`. They keep vertices (the operations above drop
  // the ones left untouched).
  Edge& addEdge(const std::string& first, VertexType firstType, const std::string& second,
                MultiLockTypes type);
  void removeEdge(const std::string& first, const std::string& second, MultiLockTypes type);

  // Cycle search over `graph`; records the last tested cycle in cycleStart and cyclePath.
  // The caller holds `mutex` when `graph` is `vertices`.
  bool run(const Vertices& graph);
  bool runLocked();
  bool runOnCopy();
  // One line per edge of the recorded cycle, in cycle order; "" when none was tested.
  std::string cycleToString() const;
  // The tokens of the recorded cycle, in cycle order, each once; none when none was tested.
  std::vector<std::string> cycleTokens() const;
  // The same line for every edge of the graph. Takes `mutex`.
  std::string graphToString();

  // Starts the graph again, empty, after its last holder died inside it (see the head of the
  // file). The caller holds `mutex`.
  void mend();

  // The graph and its counters are guarded by mutex; the periods are set once, when the record
  // is built.
  Arena arena;               // guarded by mutex; declared first: the containers use it
  Path cyclePath;            // guarded by mutex
  int32_t cycleStart;        // guarded by mutex
  Vertices vertices;         // guarded by mutex
  VertexIndex vertexIndex;   // guarded by mutex
  Vertex::Edges spareEdges;  // guarded by mutex; edges given up, kept for reuse
  int32_t clearPeriod;
  int32_t clearCounter;  // guarded by mutex
  int32_t checkPeriod;
  // Requests since the last search; grants count without `mutex`.
  std::atomic<int32_t> checkCounter;
  uint64_t nextArrival = 0;  // guarded by mutex; the number of the last new request
  // Until then (CLOCK_MONOTONIC ns), new requests without a record are `guessed`: the waiters
  // of before a mend are asking again. Guarded by mutex.
  int64_t rebuildingUntilNs = 0;
  SpinMutex mutex;
  // Keeps the counts below off the line of the lock word, which every search writes.
  char spacer[64] = {};
  // Mirrored resources per stripe: changed under `mutex` and the stripe, read under the stripe.
  int32_t mirrored[kStripes] = {};
  // Mirrored resources in all; changed under `mutex`.
  std::atomic<int32_t> mirroredTotal{0};

 private:
  // One wait of a token for another: `holder` holds `hold` on a resource that `waiter` asks
  // for with `wait`, the two types conflicting; or, `queued`, `hold` is the holder's earlier
  // request on that resource, ahead of `wait` in its queue.
  struct Wait {
    int32_t waiter;
    int32_t holder;
    int32_t resource;
    const Edge* hold;
    const Edge* wait;
    bool queued;
  };
  using Waits = std::vector<std::vector<Wait>>;
  // Per token vertex, the waits in which it is the holder (or the request ahead), as of `now`.
  static Waits waitsByHolder(const Vertices& graph, int64_t now);
  // Whether `token` is on a deadlock cycle; records that cycle when it is.
  bool findCycleThrough(const Vertices& graph, const Waits& waits, int32_t token);
  // The same on `vertices`, walking only what `token` waits for, directly or through others,
  // as of `now`: each edge once, and each resource's queue once per lock type (a waiter asks
  // for no more than a later one of its type behind it). The caller holds `mutex`.
  bool searchFrom(int32_t token, int64_t now);
  // Records the cycle of waits, starting at its resource with the lowest name (byte-wise), so
  // that one cycle prints the same whatever order its vertices were made in.
  void recordCycle(const Vertices& graph, const std::vector<const Wait*>& cycle);
  void renumber(const std::vector<int32_t>& removed);
  // Erases `edge` of vertex `from`'s list (into the spare list while it has room).
  void eraseEdge(int32_t from, Vertex::Edges::iterator edge);
  // Appends a new edge from `from` to `to`, a spare one when there is.
  Edge& appendEdge(int32_t from, int32_t to, MultiLockTypes type, bool request);
  // Drops the vertices among `candidates` that no edge leaves or enters.
  void prune(std::vector<int32_t> candidates);
  // Drops every idle vertex.
  void reclaimIdle();
  // Makes room in the vertex table for `more` more vertices: idle ones go first, and the table
  // grows only when live vertices fill at least half of it.
  void makeRoom(std::size_t more = 2);
  // The request behind request and waitOn; `record` (with `stripe`) mirrors the resource's
  // holds when it is not mirrored yet, and `arrival` is the request's place in its queue.
  // Without `keep`, a wait edge made by this call goes again once searched.
  bool ask(const std::string& resource, const std::string& token, MultiLockTypes type,
           const std::string& note, bool skipCheck, const StoreRecord* record, uint32_t stripe,
           bool keep, uint64_t arrival);
  // The grant behind acquire and granted, on vertices that exist.
  void grantLocked(int32_t resourceVertex, int32_t tokenVertex, MultiLockTypes type);
  // Copies the holds of `record` into the graph as the holds of `resource`.
  void mirror(int32_t resource, const StoreRecord& record, uint32_t stripe);
  // A mirrored resource without requests any more stops being mirrored: its holds go.
  void settle(int32_t resource);
  // Whether a request edge leaves the vertex.
  bool hasRequests(int32_t vertex) const;
  // The mirrored resource vertex of `resource`, or -1.
  int32_t mirroredVertex(const std::string& resource) const;
  // Erases the holds that end at `resource`.
  void dropHolds(int32_t resource);
  // Erases the waits of token `t`, appending the resources they left to `touched`.
  void dropWaits(int32_t t, std::vector<int32_t>& touched);
  // Erases the request edge of type `type` from resource `r` to token `t`, if any.
  void dropRequest(int32_t r, int32_t t, MultiLockTypes type);
  // Counts one request towards the check period; true when this one is due to search.
  bool countCheck();
  std::string edgeLine(const Vertices& graph, int32_t from, const Edge& edge) const;
  int32_t findVertex(const std::string& name) const;
  // Counts one decline or release under `mutex`; true when the graph is due to be cleared.
  bool countClear();
  int32_t vertexFor(const std::string& name, VertexType type);
};

}  // namespace latchd
