// The pure parts of the employee filter guard: finding a second statement
// in SQL text and reading what a query tree uses.
#include <gtest/gtest.h>

#include "platform/postgres/employee_filter.h"

namespace kvpl3::testing {
namespace {

TEST(FilterText, SecondStatementOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* sql;
    bool expected;
  };
  // clang-format off
  const Case cases[] = {
      {"SELECT 1", false},
      {"SELECT 1;", false},
      {"SELECT 1;  -- fin\n /* nada */ ", false},
      {"SELECT 1; SELECT 2", true},
      {"SELECT ';' || 'a''; b'", false},
      {"SELECT 'a'';'; DROP TABLE EMP", true},
      {"SELECT E'\\'; x' AS t", false},
      {"SELECT \"a;b\" FROM EMP", false},
      {"SELECT $$ ; $$", false},
      {"SELECT $q$ ; $$ ; $q$; COMMIT", true},
      {"SELECT /* ; /* ; */ ; */ 1", false},
      {"SELECT /* ; /* ; */ */ 1; COMMIT", true},
      {"SELECT $1; SELECT 2", true},
      {"SELECT 1 -- ; DELETE FROM EMP", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(postgres::hasSecondStatement(c.sql), c.expected) << c.sql;
}

TEST(FilterText, QueryTreeListsWhatTheStatementUses) {
  // A shortened tree of "SELECT * FROM EMP WHERE upper(NOMBRES) = 'A' ORDER BY 1"
  // with an escaped brace in an alias name.
  const char* tree =
      "({QUERY :commandType 1 :hasRecursive false :hasModifyingCTE false :hasForUpdate false "
      ":rtable ({RANGETBLENTRY :alias {ALIAS :aliasname x\\{y :colnames <>} :rtekind 0 "
      ":relid 16384 :relkind r}) :jointree {FROMEXPR :quals {OPEXPR :opno 98 :opfuncid 67 "
      ":args ({FUNCEXPR :funcid 871 :args <>} {CONST :constvalue 5 [ 20 0 0 0 65 ]})}} "
      ":sortClause ({SORTGROUPCLAUSE :eqop 1054 :sortop 1058}) :limitCount <>})";
  postgres::QueryTreeFacts facts = postgres::readQueryTree(tree);
  EXPECT_EQ(facts.relations, (std::set<uint32_t>{16384}));
  EXPECT_EQ(facts.functions, (std::set<uint32_t>{67, 871}));
  EXPECT_EQ(facts.operators, (std::set<uint32_t>{98, 1054, 1058}));
  EXPECT_TRUE(facts.topLevelSelect);
  EXPECT_TRUE(facts.topLevelOrder);
  EXPECT_FALSE(facts.recursive || facts.modifying || facts.tableFunction);

  // An ORDER BY inside a subquery is not the statement's own.
  postgres::QueryTreeFacts inner = postgres::readQueryTree(
      "({QUERY :commandType 1 :jointree {FROMEXPR :quals {SUBLINK :subselect {QUERY "
      ":commandType 1 :hasRecursive true :sortClause ({SORTGROUPCLAUSE :sortop 1}) "
      ":rtable ({RANGETBLENTRY :rtekind 3})}}} :sortClause <>})");
  EXPECT_FALSE(inner.topLevelOrder);
  EXPECT_TRUE(inner.recursive);
  EXPECT_TRUE(inner.tableFunction);
}

}  // namespace
}  // namespace kvpl3::testing
