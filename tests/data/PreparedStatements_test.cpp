// The statements kept per session, with a stand-in for the adapter's prepared statement.

#include "data/PreparedStatements.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace svcw {
namespace {

// Stands in for a real prepared statement, so these tests need no database. The name tells which
// statement came back, and busy is set by hand to imitate an open cursor.
struct Statement {
    std::string name;
    bool busy = false;
};

using Kept = PreparedStatements<Statement>;

std::shared_ptr<Statement> made(const std::string& name) {
    return std::make_shared<Statement>(Statement{name});
}

// The name of the statement handed out under the key ("" for none).
std::string taken(Kept& kept, const std::string& key) {
    // A take is also a use: it makes the key the most recently used one, so asking for a key can
    // change what a later put evicts.
    const auto st = kept.take(key);
    return st ? st->name : "";
}

// One row of the table below: steps fills a fresh cache of the given capacity, then the expected
// pairs are checked against it.
struct CacheCase {
    const char* what;
    std::size_t capacity;
    std::function<void(Kept&)> steps;
    // What Take hands out afterwards, key by key.
    std::vector<std::pair<std::string, std::string>> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const CacheCase& c, std::ostream* os) {
    *os << c.what;
}

class PreparedStatementsTest : public ::testing::TestWithParam<CacheCase> {};

TEST_P(PreparedStatementsTest, HandsOutWhatItKeeps) {
    const CacheCase& c = GetParam();
    Kept kept(c.capacity);
    c.steps(kept);
    // The keys are asked in order on the same cache, so a key listed twice checks that a take
    // leaves the statement in place.
    for (const auto& [key, name] : c.expected) EXPECT_EQ(taken(kept, key), name) << key;
}

// Already busy when it is put. The case's lambda reads this variable only when the test runs,
// after it has been initialised.
const std::shared_ptr<Statement> kBusy = [] {
    auto st = made("busy");
    st->busy = true;
    return st;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedStatementsTest,
    ::testing::Values(CacheCase{"kept_one_is_handed_out_again",
                                4,
                                [](Kept& k) { k.put("a", made("a1")); },
                                {{"a", "a1"}, {"a", "a1"}, {"b", ""}}},
                      CacheCase{"one_with_an_open_cursor_is_not_handed_out",
                                4,
                                [](Kept& k) { k.put("a", kBusy); },
                                {{"a", ""}}},
                      CacheCase{"a_second_one_under_the_key_does_not_replace_the_first",
                                4,
                                [](Kept& k) {
                                    k.put("a", made("a1"));
                                    // The put is ignored because the key is taken: a1 stays and a2
                                    // is not kept.
                                    k.put("a", made("a2"));
                                },
                                {{"a", "a1"}}},
                      CacheCase{"a_drop_removes_that_statement",
                                4,
                                [](Kept& k) {
                                    // The pointer is held here because drop needs the statement as
                                    // well as the key.
                                    auto a = made("a1");
                                    k.put("a", a);
                                    k.put("b", made("b1"));
                                    k.drop("a", a);
                                },
                                {{"a", ""}, {"b", "b1"}}},
                      CacheCase{"a_drop_of_another_statement_under_the_key_keeps_the_first",
                                4,
                                [](Kept& k) {
                                    k.put("a", made("a1"));
                                    // The key matches but the statement does not, so a1 stays. A
                                    // caller holding a duplicate that was never kept cannot evict
                                    // the kept one.
                                    k.drop("a", made("a2"));
                                },
                                {{"a", "a1"}}},
                      CacheCase{"the_least_recently_used_goes_at_the_bound",
                                2,
                                [](Kept& k) {
                                    k.put("a", made("a1"));
                                    k.put("b", made("b1"));
                                    k.take("a");  // b is now the least recently used
                                    // With room for two, the third key pushes one out. The puts
                                    // left a as the oldest, the take moved it ahead of b, so b
                                    // goes.
                                    k.put("c", made("c1"));
                                },
                                {{"b", ""}, {"a", "a1"}, {"c", "c1"}}},
                      CacheCase{"capacity_zero_keeps_nothing",
                                0,
                                [](Kept& k) { k.put("a", made("a1")); },
                                {{"a", ""}}},
                      CacheCase{"clear_drops_them_all",
                                4,
                                [](Kept& k) {
                                    k.put("a", made("a1"));
                                    k.put("b", made("b1"));
                                    k.clear();
                                },
                                {{"a", ""}, {"b", ""}}}),
    [](const auto& param) { return std::string(param.param.what); });

// A statement whose cursor closed is handed out again; the keys of a select and of a statement
// of the same text, or of the same text with another number of values, differ.
TEST(PreparedStatementsKeyTest, BusyEndsWithTheCursorAndKeysTellKindsApart) {
    Kept kept;
    auto st = made("a1");
    kept.put("a", st);
    st->busy = true;
    // The statement was idle when it was put, so busy is checked at each take, not just at the
    // put.
    EXPECT_EQ(kept.take("a"), nullptr);
    st->busy = false;
    // No second put was made: the refused take left the entry in the cache, and the very same
    // object comes back.
    EXPECT_EQ(kept.take("a"), st);

    EXPECT_NE(statementKey("select 1", 0, true), statementKey("select 1", 0, false));
    EXPECT_NE(statementKey("x", 1, false), statementKey("x", 2, false));
}

}  // namespace
}  // namespace svcw
