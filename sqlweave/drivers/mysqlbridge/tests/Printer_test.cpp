// The MySQL printer: golden texts, each of which also runs on the harness's server, so a text
// that reads right but is not MySQL fails here.
#include "MySQLODBCExpressionPrintingVisitor.h"
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASProject.h"
#include "rdbms/ASUnionProject.h"
#include "rdbms/Join.h"
#include "rdbms/driver/ASCursorImp.h"
#include "rdbms/driver/ExpressionImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::errorOf;
using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using rdbms::OrderByExpression;

using IntBuf = Buffer_t<int, int>;

// Result of one print run: the statement's text with "?" markers, and the buffers the printer
// collected for them, in marker order. The list type is the one the printer and the cursor's
// toStream() fill.
struct Printed {
  std::string text;
  std::list<rdbms::base_buffer> bindings;
};

// Prints without a session: the visitor walks the expression tree, writing text into `out` and
// appending each bound buffer to result.bindings. A construct the dialect refuses raises
// rdbms::Error out of visit(), which the refusal tests below rely on.
Printed print(const ASExpression& statement) {
  Printed result;
  std::ostringstream out;
  rdbms::MySQLPrinterFactory factory(rdbms::mySQLSelectOrder());
  // Starts empty for each statement, so grouping columns of one print cannot reach the next.
  rdbms::ODBCExpressionPrintingVisitor::GroupByList groupBy;
  auto printer = factory.createVisitor(out, result.bindings, groupBy);
  statement.visit(*printer);
  result.text = out.str();
  return result;
}

// Reduces buffers to the addresses of their bodies, so a comparison checks identity and not value:
// two separate IntBuf(1) differ, while a copy sharing its body with the original matches.
std::vector<const void*> bodies(const std::list<rdbms::base_buffer>& buffers) {
  std::vector<const void*> result;
  for (const rdbms::base_buffer& b : buffers) result.push_back(b.body());
  return result;
}

// Lets the vector a case fills be compared with the printer's list: both become vectors of
// addresses, whose equality also covers count and order.
std::vector<const void*> bodies(const std::vector<rdbms::base_buffer>& buffers) {
  return bodies(std::list<rdbms::base_buffer>(buffers.begin(), buffers.end()));
}

// Renders a fetched value for comparison with a golden row. NULL is tested first, before any typed
// read, and gives the same text as a string "NULL" would. A type not listed gives "?", so the row
// comparison fails instead of throwing.
std::string text(const rdbms::base_buffer& v) {
  if (v.IsNull()) return "NULL";
  switch (v.getRDBMSType()) {
    case rdbms::DBT_VARCHAR:
      return DBVStr(v).value();
    case rdbms::DBT_INTEGER:
      return std::to_string(IntBuf(v).value());
    case rdbms::DBT_BIGINT:
      return std::to_string(Buffer_t<long long, long long>(v).value());
    default:
      return "?";
  }
}

// Two small tables on a scratch database of the harness's server.
class MySQLPrinter : public ::testing::Test {
 public:
  // Members are initialised in the order of their declaration, and this constructor depends on it:
  // the scratch database exists before it is opened, and makeTables() has created the tables
  // before table() asks for their domains through session_.
  MySQLPrinter()
      : scratch_("mysqlb_prn"),
        db_(mysqltest::open(scratch_.name())),
        session_(makeTables()),
        p(table("pkg", "p")),
        r(table("res", "r")) {}

  // Runs as the initialiser of session_, so it may use scratch_ and db_ but not session_, p or r,
  // which do not exist yet.
  rdbms::ASSession makeTables() {
    scratch_.execute(
        "CREATE TABLE pkg (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64), "
        "version VARCHAR(32)) ENGINE=InnoDB");
    scratch_.execute(
        "CREATE TABLE res (id INT PRIMARY KEY, pkg_id INT, kind VARCHAR(16)) ENGINE=InnoDB");
    // Package 3 is the odd one on purpose of the expected rows: its version is NULL and no res row
    // points to it, so outer joins, NOT EXISTS and empty scalar sub-queries have something to
    // show.
    scratch_.execute("INSERT INTO pkg VALUES (1, 'a', '1.0'), (2, 'b', '2.0'), (3, 'c', NULL)");
    // Package 1 has two rows and package 2 has one, which makes counts, limits and offsets tell
    // the packages apart.
    scratch_.execute("INSERT INTO res VALUES (10, 1, 'db'), (11, 1, 'web'), (12, 2, 'db')");
    return db_.session();
  }

  // Sets a fixed alias, so the golden texts can spell it out. Needs db_ and session_ to be
  // initialised already.
  rdbms::ASDomain table(const std::string& name, const std::string& alias) {
    rdbms::ASDomain d = db_.domain(name, session_);
    d.Alias(alias);
    return d;
  }

  // Runs the statement on the server: each row's columns joined by "|". A SELECT runs as a
  // query cursor of the driver, which prints it again (checked to be the same text) and reads
  // into the select list's own buffers; a UNION runs as the printed text.
  std::vector<std::string> run(const ASExpression& statement, const Printed& printed) {
    std::unique_ptr<rdbms::ASCursor> c;
    // The cast gives null for a statement that is not a plain SELECT, such as a union, which then
    // takes the branch running the printed text.
    if (auto* select = dynamic_cast<rdbms::SelectorExpressionImp*>(statement.body())) {
      c = std::make_unique<rdbms::ASCursor>(session_.cursor());
      c->Project() = select->project;
      std::ostringstream again;
      std::list<rdbms::base_buffer> parameters;
      // Prints through the cursor without executing. Only the text is compared; these parameters
      // are dropped, since execute() below works from the project itself.
      c->body()->toStream(again, parameters);
      EXPECT_EQ(printed.text, again.str());
      c->execute(rdbms::ASCursor::FETCH_ALL);
    } else {
      // The collected buffers become the parameters of the text, so their order must match the "?"
      // markers or the server would compare the wrong values.
      c = std::make_unique<rdbms::ASCursor>(
          session_.toPlain().cursor(printed.text, printed.bindings));
    }
    std::vector<std::string> rows;
    // The bound on rows keeps a statement that lost its condition or limit from filling the test's
    // output; the golden cases expect four rows at most.
    while (c->Fetch() == 1 && rows.size() < 100) {
      std::string row;
      // The separator goes before each column but the first: "b" and "2.0" give "b|2.0", and a
      // single column stands without a bar.
      for (unsigned i = 0; i < c->columns(); ++i) row += (i ? "|" : "") + text((*c)[i]);
      rows.push_back(row);
    }
    return rows;
  }

  // Keep these declarations in this order; the constructor's initialisers each use members
  // declared above them.
  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
  // Shared by the cases of a test, which may change the alias; checkGolden() sets both aliases
  // back before each case.
  rdbms::ASDomain p;
  rdbms::ASDomain r;
  // Set by cases whose text names a sub-select's alias ("<S>"): the statement numbers it,
  // "T1" for the first default alias it names.
  std::string subAlias;
};

// One case: how to build a statement, the text it must print and the rows it must return. The
// build functions capture nothing and get the fixture as an argument, so the tables can be made
// into a plain array.
struct Golden {
  const char* name;
  // Builds the statement and names the buffers it expects bound, in marker order.
  std::function<ASExpression(MySQLPrinter&, std::vector<rdbms::base_buffer>&)> build;
  // Compared character by character, blanks included: the two blanks after the FROM list are part
  // of the expected text. "<S>" is replaced by the fixture's subAlias first.
  const char* text;
  std::vector<std::string> rows;  // what the server answers
};

// Prints each case, compares text and bindings, then runs it on the server.
template <std::size_t N>
void checkGolden(MySQLPrinter& t, const Golden (&cases)[N]) {
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with a backquote in its name renames p, and without this reset the cases after it
    // would print that alias too.
    t.p.Alias("p");
    t.r.Alias("r");
    // Cleared so that an alias set by an earlier case cannot satisfy a later one that forgot to
    // set its own.
    t.subAlias.clear();
    std::vector<rdbms::base_buffer> bound;
    const ASExpression statement = c.build(t, bound);
    const Printed printed = print(statement);
    std::string expected = c.text;
    // Replaces each occurrence, searching from the start again every time; with "T1",
    // "`<S>`.`pkg_id`" becomes "`T1`.`pkg_id`". The alias itself must not contain "<S>", or the
    // loop would not end.
    for (auto at = expected.find("<S>"); at != std::string::npos; at = expected.find("<S>")) {
      expected.replace(at, 3, t.subAlias);
    }
    EXPECT_EQ(expected, printed.text);
    // Checks that the very buffers the case named were bound, in marker order. Equal values in
    // other buffers would not do.
    EXPECT_EQ(bodies(bound), bodies(printed.bindings));
    // An rdbms::Error from the server is recorded as a failure along with the text, and the loop
    // goes on, so one refused statement does not hide the results of the cases after it.
    try {
      EXPECT_EQ(c.rows, t.run(statement, printed));
    } catch (const rdbms::Error& e) {
      ADD_FAILURE() << "the server refused " << printed.text << ": " << e.what();
    }
  }
}

TEST_F(MySQLPrinter, GoldenTextsRunOnTheServer) {
  const Golden cases[] = {
      {"bare value",
       [](MySQLPrinter&, std::vector<rdbms::base_buffer>& bound) {
         // A select list with no column of a table prints no FROM at all.
         IntBuf v(42);
         bound = {v};
         ASProject s;
         s << ASExpression(v);
         return ASExpression(s);
       },
       "SELECT ?",
       {"42"}},
      {"columns and tables in backquotes",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         IntBuf id(2);
         bound = {id};
         ASProject s;
         s << t.p["name"] << t.p["version"];
         s.where(t.p["id"] == ASExpression(id));
         return ASExpression(s);
       },
       "SELECT `p`.`name`, `p`.`version` FROM `pkg` `p`  WHERE (`p`.`id`) = (?)",
       {"b|2.0"}},
      {"ORDER BY an alias sorts by the column",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         // BETWEEN binds its lower bound first, so `bound` lists low before high; swapped, the
         // identity check fails even though both are integers.
         IntBuf low(1), high(2);
         bound = {low, high};
         ASProject s;
         // Computed items read into buffers of their own.
         s << ASExpression(t.p["name"]).as("n") << t.p["version"].Upper().bind(DBVStr(32u));
         s.where(t.p["id"].Between(low, high));
         // The ordering expression carries the same alias as the selected item, so it prints as
         // `n` and not as the column; the second key has no alias and prints qualified.
         s.orderBy(ASExpression(t.p["name"]).as("n"), OrderByExpression::DESC);
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` AS `n`, UPPER(`p`.`version`) FROM `pkg` `p`  WHERE `p`.`id` BETWEEN ? "
       "AND ? ORDER BY `n` DESC, `p`.`id` ASC",
       {"b|2.0", "a|1.0"}},
      {"a backquote inside a name is doubled",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         // The alias p`q prints as `p``q`. The column alias below is n, a backquote and one
         // backslash; only the backquote is doubled, as a backslash has no special meaning inside
         // a quoted identifier.
         t.p.Alias("p`q");
         ASProject s;
         s << ASExpression(t.p["name"]).as("n`\\");
         s.orderBy(ASExpression(t.p["name"]).as("n`\\"), OrderByExpression::DESC);
         s.limit(0, 1);
         return ASExpression(s);
       },
       "SELECT `p``q`.`name` AS `n``\\` FROM `pkg` `p``q`  ORDER BY `n``\\` DESC LIMIT 1 OFFSET 0",
       {"c"}},
      {"IF() for a conditional value",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         // Three markers in the order condition, then, else. Ids 1, 2 and 3 against "> 1" give
         // false, true, true, hence -7, 7, 7.
         IntBuf one(1), big(7), small(-7);
         bound = {one, big, small};
         ASProject s;
         s << (t.p["id"] > ASExpression(one))
                  .If(ASExpression(big), ASExpression(small))
                  .bind(IntBuf());
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT IF((`p`.`id`) > (?), ?, ?) FROM `pkg` `p`  ORDER BY `p`.`id` ASC",
       {"-7", "7", "7"}},
      {"LIMIT and OFFSET after ORDER BY",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         s << t.p["name"];
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         // The first argument is the offset and the second the count, the reverse of the printed
         // order: (1, 2) skips "a" and gives "b" and "c".
         s.limit(1, 2);
         s.limit(0, 1);  // only the first entry counts
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  ORDER BY `p`.`id` ASC LIMIT 2 OFFSET 1",
       {"b", "c"}},
      {"a count of all bits",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         s << t.p["name"];
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         // 4294967295 is the largest 32-bit unsigned value. It has to be printed unsigned, as a
         // signed conversion would make it -1, which LIMIT does not accept. Offset 2 leaves one of
         // the three rows.
         s.limit(2, 4294967295u);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  ORDER BY `p`.`id` ASC LIMIT 4294967295 OFFSET 2",
       {"c"}},
      {"FOR UPDATE after LIMIT",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         IntBuf id(1);
         bound = {id};
         ASProject s;
         s << t.p["name"];
         s.where(t.p["id"] == ASExpression(id));
         s.limit(0, 1);
         // MySQL's grammar wants the locking clause last, so the printer has to hold it back until
         // LIMIT is written.
         s.forUpdate(true);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) = (?) LIMIT 1 OFFSET 0 FOR UPDATE",
       {"a"}},
      {"FOR UPDATE alone",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         // The select list is an aggregate alone, so no GROUP BY is added and the three packages
         // give a single row.
         s << t.p["id"].Count();
         s.forUpdate(true);
         return ASExpression(s);
       },
       "SELECT COUNT(`p`.`id`) FROM `pkg` `p`  FOR UPDATE",
       {"3"}},
      {"a limited IN sub-select is read through a derived table",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         // Descending by id, the first res row is 12, which belongs to package 2, hence "b". The
         // extra SELECT * level is needed because the server refuses LIMIT directly inside IN.
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.orderBy(t.r["id"], OrderByExpression::DESC);
         sub.limit(0, 1);
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         s.where(t.p["id"].In(ASExpression(sub)));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) IN (SELECT * FROM (SELECT "
       "`r`.`pkg_id` FROM `res` `r`  ORDER BY `r`.`id` DESC LIMIT 1 OFFSET 0) AS `<S>`) ORDER BY "
       "`p`.`id` ASC",
       {"b"}},
      {"a sub-select in FROM, FOR UPDATE inside its parentheses",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         // The rows of kind "db" are 10 and 12, for packages 1 and 2. The marker sits inside the
         // derived table and is still the statement's first.
         DBVStr kind("db");
         bound = {kind};
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.where(t.r["kind"] == ASExpression(kind));
         sub.forUpdate(true);
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         // sub["pkg_id"] names a column of the sub-select's result, so it prints with the derived
         // table's alias and not with `r`, which is not visible outside the parentheses.
         s.from(t.p.innerJoin(sub).on(t.p["id"] == sub["pkg_id"]));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM (`pkg` `p` INNER JOIN (SELECT `r`.`pkg_id` FROM `res` `r`  WHERE "
       "(`r`.`kind`) = (?) FOR UPDATE) `<S>` ON (`p`.`id`) = (`<S>`.`pkg_id`))  ORDER BY "
       "`p`.`id` ASC",
       {"a", "b"}},
      {"LEFT JOIN as the standard printer writes it",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         s << t.p["name"] << t.r["kind"];
         s.from(t.p.leftJoin(t.r).on(t.p["id"] == t.r["pkg_id"]));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         // Package "a" matches two res rows; the second key fixes their order, without which "db"
         // and "web" could come back either way round.
         s.orderBy(t.r["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name`, `r`.`kind` FROM (`pkg` `p` LEFT JOIN `res` `r` ON (`p`.`id`) = "
       "(`r`.`pkg_id`))  ORDER BY `p`.`id` ASC, `r`.`id` ASC",
       {"a|db", "a|web", "b|db", "c|NULL"}},
      {"RIGHT JOIN",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         s << t.r["id"];
         // Each res row has its package, so no unmatched row appears here: the case pins the text
         // and that the server takes it.
         s.from(t.p.rightJoin(t.r).on(t.p["id"] == t.r["pkg_id"]));
         s.orderBy(t.r["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `r`.`id` FROM (`pkg` `p` RIGHT JOIN `res` `r` ON (`p`.`id`) = (`r`.`pkg_id`))  "
       "ORDER BY `r`.`id` ASC",
       {"10", "11", "12"}},
      {"a marked column becomes a LEFT JOIN",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         s << t.p["name"] << t.r["kind"];
         // The ++ marks r as the side that may be missing. The comparison moves from WHERE into
         // the join's ON, so package "c" stays with a NULL kind; left in WHERE it would filter
         // that row out.
         s.where(ASExpression(t.p["id"]) == ++t.r["pkg_id"]);
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         s.orderBy(t.r["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name`, `r`.`kind` FROM `pkg` `p`  LEFT JOIN `res` `r` ON (`p`.`id`) = "
       "(`r`.`pkg_id`) ORDER BY `p`.`id` ASC, `r`.`id` ASC",
       {"a|db", "a|web", "b|db", "c|NULL"}},
      {"automatic GROUP BY",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         // A plain column beside an aggregate makes the printer group by that column. Both tables
         // come from the columns used, joined by CROSS JOIN and narrowed in WHERE, so "c", with no
         // res row, is absent.
         s << t.p["name"] << t.r["id"].Count();
         s.where(t.p["id"] == t.r["pkg_id"]);
         s.orderBy(t.p["name"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name`, COUNT(`r`.`id`) FROM `pkg` `p` CROSS JOIN `res` `r`  WHERE "
       "(`p`.`id`) = (`r`.`pkg_id`) GROUP BY `p`.`name` ORDER BY `p`.`name` ASC",
       {"a|2", "b|1"}},
      {"UNION ALL ordered by the first member's column",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         IntBuf id(3);
         bound = {id};
         ASProject a, b;
         a << t.p["name"];
         a.where(t.p["id"] == ASExpression(id));
         // With no limit on this member its order moves to the end of the union and sorts the
         // whole result. There the column is written without its table, as `p` is not visible
         // outside its member.
         a.orderBy(t.p["name"], OrderByExpression::ASC);
         b << t.r["kind"];
         rdbms::ASUnionProject u(a);
         u.UnionAll(b);
         return ASExpression(u);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) = (?) UNION ALL SELECT `r`.`kind` "
       "FROM `res` `r`  ORDER BY `name` ASC",
       {"c", "db", "db", "web"}},
      {"DISTINCT, NOT EXISTS and IS NULL",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["id"];
         // autoFromOff() keeps p out of the sub-select's own FROM, so the column refers to the
         // outer row. Without it the sub-select would list pkg itself and no longer depend on the
         // package being tested.
         sub.where(t.r["pkg_id"] == ASExpression(t.p["id"]).autoFromOff());
         ASProject s;
         s.distinct();
         s << t.p["version"].IsNull().as("missing");
         // Only package 3 has no res row, and its version is NULL, so the single answer is 1.
         s.where(sub.NotExists());
         return ASExpression(s);
       },
       "SELECT DISTINCT `p`.`version` IS NULL AS `missing` FROM `pkg` `p`  WHERE  NOT (EXISTS "
       "((SELECT `r`.`id` FROM `res` `r`  WHERE (`r`.`pkg_id`) = (`p`.`id`))))",
       {"1"}},
  };
  checkGolden(*this, cases);
}

// res holds (10, pkg 1), (11, pkg 1), (12, pkg 2): without its limit each sub-select below
// would give other rows (or, as a scalar, more than one).
TEST_F(MySQLPrinter, LimitedSubSelectsKeepTheirLimitAndOffset) {
  const Golden cases[] = {
      {"a derived table in FROM",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.orderBy(t.r["id"], OrderByExpression::ASC);
         // Rows 11 and 12 belong to packages 1 and 2, so each name comes once; with row 10 as
         // well, "a" would come twice.
         sub.limit(1, 2);  // 11 and 12
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         s.from(t.p.innerJoin(sub).on(t.p["id"] == sub["pkg_id"]));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM (`pkg` `p` INNER JOIN (SELECT `r`.`pkg_id` FROM `res` `r`  ORDER "
       "BY `r`.`id` ASC LIMIT 2 OFFSET 1) `<S>` ON (`p`.`id`) = (`<S>`.`pkg_id`))  ORDER BY "
       "`p`.`id` ASC",
       {"a", "b"}},
      {"a derived table found through its columns, with FOR UPDATE",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["pkg_id"] << t.r["kind"];
         sub.orderBy(t.r["id"], OrderByExpression::DESC);
         sub.limit(1, 1);  // 11
         sub.forUpdate(true);
         t.subAlias = "T1";
         ASProject s;
         // No from() call: using a column of the sub-select is enough to place it in FROM as a
         // derived table. Descending by id and skipping 12, the row left is 11, of kind "web".
         s << sub["kind"].bind(DBVStr(16u));
         return ASExpression(s);
       },
       "SELECT `<S>`.`kind` FROM (SELECT `r`.`pkg_id`, `r`.`kind` FROM `res` `r`  ORDER BY "
       "`r`.`id` DESC LIMIT 1 OFFSET 1 FOR UPDATE) `<S>` ",
       {"web"}},
      {"a scalar sub-query in WHERE",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.orderBy(t.r["id"], OrderByExpression::DESC);
         sub.limit(1, 1);  // 11
         ASProject s;
         s << t.p["name"];
         // Used as a scalar, the sub-select stays in place with its limit, with no derived table
         // around it. Row 11 gives package 1, hence "a".
         s.where(t.p["id"] == ASExpression(sub));
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) = ((SELECT `r`.`pkg_id` FROM `res` "
       "`r`  ORDER BY `r`.`id` DESC LIMIT 1 OFFSET 1))",
       {"a"}},
      {"a correlated scalar sub-query in the select list",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["id"];
         sub.where(t.r["pkg_id"] == ASExpression(t.p["id"]).autoFromOff());
         sub.orderBy(t.r["id"], OrderByExpression::DESC);
         // Takes the highest res id of each package: 11 for "a" and 12 for "b". Package "c" has no
         // row, and an empty scalar sub-query yields NULL.
         sub.limit(0, 1);
         ASProject s;
         s << t.p["name"] << ASExpression(sub).bind(IntBuf());
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name`, (SELECT `r`.`id` FROM `res` `r`  WHERE (`r`.`pkg_id`) = (`p`.`id`) "
       "ORDER BY `r`.`id` DESC LIMIT 1 OFFSET 0) FROM `pkg` `p`  ORDER BY `p`.`id` ASC",
       {"a|11", "b|12", "c|NULL"}},
      {"IN with a limit and an offset",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         DBVStr kind("db");
         bound = {kind};
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.where(t.r["kind"] == ASExpression(kind));
         sub.orderBy(t.r["id"], OrderByExpression::ASC);
         // The "db" rows are 10 and 12; the offset skips 10, so only package 2 is left. The count
         // of 5 exceeds what remains, which is no error.
         sub.limit(1, 5);  // 12
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         s.where(t.p["id"].In(ASExpression(sub)));
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) IN (SELECT * FROM (SELECT "
       "`r`.`pkg_id` FROM `res` `r`  WHERE (`r`.`kind`) = (?) ORDER BY `r`.`id` ASC LIMIT 5 "
       "OFFSET 1) AS `<S>`)",
       {"b"}},
      {"NOT IN",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["pkg_id"];
         sub.orderBy(t.r["id"], OrderByExpression::ASC);
         sub.limit(0, 2);  // 10 and 11, both pkg 1
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         // NOT IN prints as NOT around the whole IN, so the derived table for the limit is used in
         // the same way as for IN.
         s.where(t.p["id"].NotIn(ASExpression(sub)));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE  NOT ((`p`.`id`) IN (SELECT * FROM (SELECT "
       "`r`.`pkg_id` FROM `res` `r`  ORDER BY `r`.`id` ASC LIMIT 2 OFFSET 0) AS `<S>`)) ORDER "
       "BY `p`.`id` ASC",
       {"b", "c"}},
      {"EXISTS with an offset: a second row is needed",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["id"];
         sub.where(t.r["pkg_id"] == ASExpression(t.p["id"]).autoFromOff());
         // The offset makes EXISTS ask for a second row: "a" has two, "b" one and "c" none. A
         // correlated sub-select may keep LIMIT here, since only IN needs the derived table.
         sub.limit(1, 1);
         ASProject s;
         s << t.p["name"];
         s.where(sub.Exists());
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE EXISTS ((SELECT `r`.`id` FROM `res` `r`  WHERE "
       "(`r`.`pkg_id`) = (`p`.`id`) LIMIT 1 OFFSET 1))",
       {"a"}},
      {"UNION members each keep their order and limit",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>&) {
         ASProject a, b;
         a << t.p["name"];
         // This order is printed twice: inside the parentheses, where with the limit it picks "c",
         // and after the union, where it sorts the members' rows and puts "web" before "c".
         // Limited members need the parentheses so that the clauses stay theirs.
         a.orderBy(t.p["name"], OrderByExpression::DESC);
         a.limit(0, 1);  // c
         b << t.r["kind"];
         b.orderBy(t.r["id"], OrderByExpression::ASC);
         b.limit(1, 1);  // web
         rdbms::ASUnionProject u(a);
         u.UnionAll(b);
         return ASExpression(u);
       },
       "(SELECT `p`.`name` FROM `pkg` `p`  ORDER BY `p`.`name` DESC LIMIT 1 OFFSET 0) UNION ALL "
       "(SELECT `r`.`kind` FROM `res` `r`  ORDER BY `r`.`id` ASC LIMIT 1 OFFSET 1) ORDER BY "
       "`name` DESC",
       {"web", "c"}},
      {"IN over a UNION with a limited member",
       [](MySQLPrinter& t, std::vector<rdbms::base_buffer>& bound) {
         IntBuf three(3);
         bound = {three};
         ASProject a, b;
         a << t.r["pkg_id"];
         // Also the order of the whole union.
         a.orderBy(t.r["pkg_id"], OrderByExpression::ASC);
         // Sorted, the pkg_id values are 1, 1, 2, so an offset of 2 leaves 2. With the bound 3
         // from the other member the list is {2, 3}, hence "b" and "c".
         a.limit(2, 1);  // 2
         b << ASExpression(three);
         rdbms::ASUnionProject u(a);
         u.Union(b);
         t.subAlias = "T1";
         ASProject s;
         s << t.p["name"];
         s.where(t.p["id"].In(ASExpression(u)));
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         return ASExpression(s);
       },
       "SELECT `p`.`name` FROM `pkg` `p`  WHERE (`p`.`id`) IN (SELECT * FROM ((SELECT "
       "`r`.`pkg_id` FROM `res` `r`  ORDER BY `r`.`pkg_id` ASC LIMIT 1 OFFSET 2) UNION SELECT ? "
       "ORDER BY `pkg_id` ASC) AS `<S>`) ORDER BY `p`.`id` ASC",
       {"b", "c"}},
  };
  checkGolden(*this, cases);
}

// A limited IN sub-select that refers to the statement around it has no form the server
// runs: a derived table cannot see outer tables, and MariaDB refuses LIMIT in IN itself.
TEST_F(MySQLPrinter, ACorrelatedLimitedInSubSelectIsRefusedBeforeTheServer) {
  // The name in quotes is the alias of the outer table as the fixture sets it, not the table's own
  // name.
  const std::string message =
      "[Error]: a limited sub-select on the right of IN may not refer to the tables of the "
      "statement around it (\"p\").";
  ASProject sub;
  sub << r["id"];
  sub.where(r["pkg_id"] == ASExpression(p["id"]).autoFromOff());
  sub.limit(0, 1);
  // The union repeats the same limited, correlated member, so the loop checks that the refusal
  // also looks into the members of a union.
  rdbms::ASUnionProject u(sub);
  u.Union(sub);
  for (const ASExpression& list : {ASExpression(sub), ASExpression(u)}) {
    ASProject s;
    s << p["name"];
    s.where(p["id"].NotIn(list));
    // print() uses no session, so an error here comes from the printer itself. The cursor below
    // must then fail with the same message, not with one of the server's.
    const rdbms::Error e = errorOf([&] { print(ASExpression(s)); });
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    EXPECT_EQ(message, e.what());
    rdbms::ASCursor c = session_.cursor();
    c.Project() = s;
    EXPECT_EQ(message, errorOf([&] { c.execute(rdbms::ASCursor::FETCH_ALL); }).what());
  }
  // Its own tables, also those of a sub-select inside it, are no outer reference.
  ASProject inner;
  inner << r["id"];
  // This p is resolved by `own`, which has pkg in its FROM, so nothing inside `own` reaches out to
  // the statement around it although both use the same table instance and alias.
  inner.where(r["pkg_id"] == ASExpression(p["id"]).autoFromOff());
  ASProject own;
  own << p["id"];
  own.where(inner.Exists());
  own.orderBy(p["id"], OrderByExpression::DESC);
  // Packages 1 and 2 have res rows; descending with a limit of one keeps package 2, hence "b".
  own.limit(0, 1);
  ASProject s;
  s << p["name"];
  s.where(p["id"].In(ASExpression(own)));
  EXPECT_EQ((std::vector<std::string>{"b"}), run(ASExpression(s), print(ASExpression(s))));
}

TEST_F(MySQLPrinter, CursorsPrintInTheDialect) {
  rdbms::ASCursor c = session_.cursor();
  c.Project() << ASExpression(p["name"]).as("n");
  c.Project().orderBy(ASExpression(p["name"]).as("n"), OrderByExpression::DESC);
  c.Project().limit(0, 2);
  std::ostringstream out;
  std::list<rdbms::base_buffer> parameters;
  // Prints before execute(), which shows that a session's own cursor uses this dialect and not
  // only the printer made by hand in print().
  c.body()->toStream(out, parameters);
  EXPECT_EQ("SELECT `p`.`name` AS `n` FROM `pkg` `p`  ORDER BY `n` DESC LIMIT 2 OFFSET 0",
            out.str());
  c.execute(rdbms::ASCursor::FETCH_ALL);
  std::vector<std::string> names;
  while (c.Fetch() == 1 && names.size() < 10) names.push_back(text(c[0]));
  EXPECT_EQ((std::vector<std::string>{"c", "b"}), names);
}

TEST_F(MySQLPrinter, FullJoinIsRefused) {
  ASProject s;
  s << p["name"];
  s.from(p.fullJoin(r).on(p["id"] == r["pkg_id"]));
  // The refusal is raised while the tree is visited, so no partial text is returned to the caller.
  const rdbms::Error e = errorOf([&] { print(ASExpression(s)); });
  EXPECT_EQ(rdbms::kErrorGeneric, e.code());
  EXPECT_STREQ("FULL JOIN is not supported by MySQL server.", e.what());
  // Through a cursor nothing reaches the server either.
  rdbms::ASCursor c = session_.cursor();
  c.Project() = s;
  EXPECT_STREQ("FULL JOIN is not supported by MySQL server.",
               errorOf([&] { c.execute(rdbms::ASCursor::FETCH_ALL); }).what());
}

TEST_F(MySQLPrinter, UnqualifiedColumnsInAUnionsOrder) {
  ASProject a, b;
  a << p["name"];
  a.orderBy(p["name"], OrderByExpression::DESC);
  b << r["kind"];
  rdbms::ASUnionProject u(a);
  // UNION removes duplicates across the members: "db" occurs twice in res but once in the result,
  // giving five rows, sorted descending by the first member's order.
  u.Union(b);
  const Printed printed = print(ASExpression(u));
  EXPECT_EQ(
      "SELECT `p`.`name` FROM `pkg` `p`  UNION SELECT `r`.`kind` FROM `res` `r`  ORDER BY "
      "`name` DESC",
      printed.text);
  EXPECT_EQ((std::vector<std::string>{"web", "db", "c", "b", "a"}), run(ASExpression(u), printed));
}

}  // namespace
