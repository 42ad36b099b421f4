// The accounts of the web process on each engine: passwords, sessions and
// their expiry, CSRF tokens, sign-in limits, API tokens and the audit.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "platform/sqlite/sqlite_db.h"
#include "tests/web_auth/auth_fixture.h"

namespace kvpl3::testing {
namespace {

using namespace std::chrono_literals;
using web::Role;

// Holds a letter outside ASCII, so hashing and sign-in are tried with multi-byte text. The tests
// also search tables and files for it, which needs a text that would not turn up there by chance.
constexpr const char* kPassword = "Nómina-Semestral-2026";

TEST(PasswordHash, IsArgon2idSaltedAndVerifiesOnlyItsPassword) {
  std::string hash = web::hashPassword(kPassword);
  EXPECT_NE(hash, kPassword);
  EXPECT_EQ(hash.find(kPassword), std::string::npos);
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_TRUE(web::verifyPassword(hash, kPassword));
  // Differs from the right password in its last character only, so a comparison that stopped early
  // would be noticed.
  EXPECT_FALSE(web::verifyPassword(hash, "Nómina-Semestral-2027"));
  EXPECT_FALSE(web::verifyPassword(hash, ""));
  // A salt of its own each time.
  EXPECT_NE(web::hashPassword(kPassword), hash);
  // One byte over the limit is answered with false, like any wrong password, and not with an
  // exception.
  EXPECT_FALSE(web::verifyPassword(hash, std::string(web::kMaxPasswordBytes + 1, 'x')));
}

// The digest has to be the same on each call, unlike a password hash with its random salt: an API
// token is found by comparing its digest with the stored one. The 64 hex digits carry 256 bits.
TEST(Tokens, AreRandomHexAndLookedUpByAHashOfTheirOwn) {
  std::string a = web::randomToken(), b = web::randomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(web::tokenDigest(a), web::tokenDigest(a));
  EXPECT_NE(web::tokenDigest(a), a);
  EXPECT_NE(web::tokenDigest(a), web::tokenDigest(b));
}

// Length counts characters, not bytes: ñ followed by 29 letters takes 31 bytes and is still valid.
// Among the refused names are a multiplication sign, which lies between accented letters in
// Unicode, a UTF-8 sequence cut short, and one with a wrong second byte. The name with a zero byte
// is built with its length, or it would end at "ana".
TEST(UserNames, LettersDigitsDotUnderscoreAndDashUpToThirtyCharacters) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"ana", true},
      {"Ana.Maria_Perez-2", true},
      {"Ñandú.Gómez", true},
      {std::string(30, 'a'), true},
      {"ñ" + std::string(29, 'a'), true},
      {std::string(31, 'a'), false},
      {"", false},
      {"a/b", false},
      {"..\\ana", false},
      {"../ana", false},
      {std::string("ana\0x", 5), false},
      {"ana maria", false},
      {"ana;drop", false},
      {"ana\n", false},
      {"a×b", false},
      {"\xC3", false},
      {"\xC3\x28", false},
      {"ana'--", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::validUserName(c.name), c.valid) << "'" << c.name << "'";
    // Both functions have to agree on each name: the problem text is empty exactly when the name
    // is valid.
    EXPECT_EQ(web::userNameProblem(c.name).empty(), c.valid) << "'" << c.name << "'";
  }
}

TEST(Roles, NamesReadBackAndNothingElseIsARole) {
  for (Role role : {Role::kConsulta, Role::kLiquidador, Role::kAdministrador})
    EXPECT_EQ(web::roleFromName(web::roleName(role)), role);
  EXPECT_EQ(web::roleName(Role::kLiquidador), "liquidador");
  // Names are compared exactly, so another case, a shortened name or a trailing space gives no
  // role.
  for (const char* other : {"", "Consulta", "admin", "liquidador "})
    EXPECT_FALSE(web::roleFromName(other).has_value()) << other;
}

class SignIn : public AuthTest {};
KVPL3_AUTH_SUITE(SignIn);

// A wrong password, an unknown user, a malformed name and a name in the wrong case get the same
// status and message, so the answer does not tell whether an account exists. The four failures
// stay under the default limits of 5 per user and 20 per address; beyond those the status would be
// 429.
TEST_P(SignIn, RightPasswordOpensASessionAndWrongOnesAreRefusedAlike) {
  addUser("ana", Role::kLiquidador, kPassword);
  web::Auth& a = openAuth();

  web::SignInResult ok = a.signIn("ana", kPassword, "10.0.0.1");
  ASSERT_EQ(ok.status, 200) << ok.message;
  ASSERT_TRUE(ok.principal.has_value());
  EXPECT_EQ(ok.principal->user, "ana");
  EXPECT_EQ(ok.principal->role, Role::kLiquidador);
  EXPECT_FALSE(ok.principal->apiToken);
  EXPECT_EQ(ok.sessionToken.size(), 64u);
  EXPECT_EQ(ok.principal->csrf.size(), 64u);
  EXPECT_NE(ok.principal->csrf, ok.sessionToken);

  std::optional<web::Principal> seen = a.session(ok.sessionToken);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->user, "ana");
  EXPECT_EQ(seen->csrf, ok.principal->csrf);

  web::SignInResult wrong = a.signIn("ana", "otra-clave-cualquiera", "10.0.0.1");
  web::SignInResult unknown = a.signIn("nadie", kPassword, "10.0.0.1");
  web::SignInResult badName = a.signIn("../nadie", kPassword, "10.0.0.1");
  web::SignInResult wrongCase = a.signIn("ANA", kPassword, "10.0.0.1");
  for (const web::SignInResult* r : {&wrong, &unknown, &badName, &wrongCase}) {
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->message, wrong.message);
    EXPECT_TRUE(r->sessionToken.empty());
    EXPECT_FALSE(r->principal.has_value());
  }
  EXPECT_EQ(wrong.message, "Usuario o clave incorrectos");

  // An empty token and a well-formed one that was never issued both find no session.
  EXPECT_FALSE(a.session("").has_value());
  EXPECT_FALSE(a.session(web::randomToken()).has_value());
  // The CSRF token is no session token.
  EXPECT_FALSE(a.session(ok.principal->csrf).has_value());

  a.signOut(ok.sessionToken);
  EXPECT_FALSE(a.session(ok.sessionToken).has_value());
}

TEST_P(SignIn, EachSessionHasACsrfTokenOfItsOwn) {
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  web::SignInResult first = a.signIn("ana", kPassword, "10.0.0.1");
  web::SignInResult second = a.signIn("ana", kPassword, "10.0.0.2");
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(first.sessionToken, second.sessionToken);
  EXPECT_NE(first.principal->csrf, second.principal->csrf);

  // The principal comes from the session lookup, as it would for a later request, and accepts only
  // the token of its own session. The shortened token shows that a partial match is not enough.
  web::Principal p = *a.session(first.sessionToken);
  EXPECT_TRUE(web::csrfMatches(p, first.principal->csrf));
  EXPECT_FALSE(web::csrfMatches(p, second.principal->csrf));
  EXPECT_FALSE(web::csrfMatches(p, ""));
  EXPECT_FALSE(web::csrfMatches(p, first.principal->csrf.substr(1)));
  // Both sessions live side by side; ending one leaves the other.
  a.signOut(first.sessionToken);
  EXPECT_FALSE(a.session(first.sessionToken).has_value());
  EXPECT_TRUE(a.session(second.sessionToken).has_value());
}

// Uses the default idle time of 30 minutes. Four steps of 29 minutes make 116, far past one idle
// period, so the session lives only because each use restarts the count.
TEST_P(SignIn, SessionEndsAfterItsIdleTimeAndTheIdleTimeRestartsOnUse) {
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  std::string token = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  for (int i = 0; i < 4; ++i) {
    clock.advance(29min);
    EXPECT_TRUE(a.session(token).has_value()) << "uso " << i;
  }
  // Exactly the idle time counts as expired, not only more than it.
  clock.advance(30min);
  EXPECT_FALSE(a.session(token).has_value());
  // Gone for good, even with the clock turned back.
  *clock.now -= 30min;
  // Expiry has to drop the session at the lookup above; comparing times alone would bring it back
  // here.
  EXPECT_FALSE(a.session(token).has_value());
}

TEST_P(SignIn, SessionEndsAfterItsLifetimeHoweverOftenItIsUsed) {
  addUser("ana", Role::kConsulta, kPassword);
  // Settings have to be changed before openAuth, which passes them to the constructor of Auth.
  settings.sessionLifetime = 2h;
  settings.sessionIdle = 30min;
  web::Auth& a = openAuth();
  std::string token = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  // Uses at 20, 40, 60, 80 and 100 minutes keep the idle time from running out, so what ends the
  // session at 120 can only be its lifetime.
  for (int minutes = 20; minutes < 120; minutes += 20) {
    clock.advance(20min);
    EXPECT_TRUE(a.session(token).has_value()) << minutes << " min";
  }
  clock.advance(20min);  // 2 h after the sign-in
  EXPECT_FALSE(a.session(token).has_value());
}

// Other tests lean on these values without setting them, so changing a default can break them as
// well.
TEST_P(SignIn, DefaultLifetimesAreEightHoursAndThirtyIdleMinutes) {
  web::AuthSettings defaults;
  EXPECT_EQ(defaults.sessionLifetime, 8h);
  EXPECT_EQ(defaults.sessionIdle, 30min);
  EXPECT_EQ(defaults.maxFailuresPerUser, 5);
  EXPECT_EQ(defaults.maxFailuresPerAddress, 20);
  EXPECT_EQ(defaults.failureWindow, 15min);
}

TEST_P(SignIn, SessionFollowsTheAccountRemovedOrChangedElsewhere) {
  addUser("ana", Role::kConsulta, kPassword);
  addUser("bea", Role::kConsulta, kPassword);
  addUser("eva", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  std::string ana = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  std::string bea = a.signIn("bea", kPassword, "10.0.0.1").sessionToken;
  std::string eva = a.signIn("eva", kPassword, "10.0.0.1").sessionToken;

  // Another process (kvpl3 usuario) changes the accounts.
  web::AccountStore accounts(location);
  // These changes go through a store of their own, and the open Auth is not told. Its sessions
  // have to notice by themselves: a new role applies to the running session, while a new password
  // or a removal ends it.
  accounts.changeRole("ana", Role::kAdministrador);
  accounts.changePassword("bea", web::hashPassword("clave-nueva-de-bea"));
  accounts.removeUser("eva");

  std::optional<web::Principal> p = a.session(ana);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->role, Role::kAdministrador);
  EXPECT_FALSE(a.session(bea).has_value());
  EXPECT_FALSE(a.session(eva).has_value());
  EXPECT_EQ(a.signIn("bea", "clave-nueva-de-bea", "10.0.0.1").status, 200);
  EXPECT_EQ(a.signIn("eva", kPassword, "10.0.0.1").status, 401);
}

TEST_P(SignIn, FailuresPerUserAreLimitedThenAllowedAgainAfterTheWindow) {
  addUser("ana", Role::kConsulta, kPassword);
  addUser("bea", Role::kConsulta, kPassword);
  settings.maxFailuresPerUser = 3;
  // Set high so that only the limit per user can block here. The failures below come from three
  // addresses, which shows that they are counted by user.
  settings.maxFailuresPerAddress = 100;
  settings.failureWindow = 10min;
  web::Auth& a = openAuth();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(a.signIn("ana", "no-es-la-clave", "10.0.0." + std::to_string(i)).status, 401);
  // Even the right password, from anywhere, until the window has passed.
  web::SignInResult blocked = a.signIn("ana", kPassword, "10.9.9.9");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_TRUE(blocked.sessionToken.empty());
  EXPECT_NE(blocked.message.find("Demasiados intentos"), std::string::npos) << blocked.message;
  // Other users are not held back.
  EXPECT_EQ(a.signIn("bea", kPassword, "10.0.0.1").status, 200);

  // The try refused at 9 minutes does not prolong the block: at 10 minutes, exactly the window
  // after the failures, the right password works again.
  clock.advance(9min);
  EXPECT_EQ(a.signIn("ana", kPassword, "10.0.0.1").status, 429);
  clock.advance(1min);
  EXPECT_EQ(a.signIn("ana", kPassword, "10.0.0.1").status, 200);
  // A success starts the user's count again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.signIn("ana", "no-es-la-clave", "10.0.0.1").status, 401);
  // Three failures are answered as wrong again before this fourth one is blocked.
  EXPECT_EQ(a.signIn("ana", "no-es-la-clave", "10.0.0.1").status, 429);
}

// A limit that held only for existing accounts would give away which names exist, so both names
// have to be blocked after the same number of tries and with the same message.
TEST_P(SignIn, UnknownUsersAreLimitedAsKnownOnes) {
  addUser("ana", Role::kConsulta, kPassword);
  settings.maxFailuresPerUser = 2;
  web::Auth& a = openAuth();
  for (const char* user : {"ana", "nadie"}) {
    EXPECT_EQ(a.signIn(user, "no-es-la-clave", "10.0.0.1").status, 401) << user;
    EXPECT_EQ(a.signIn(user, "no-es-la-clave", "10.0.0.1").status, 401) << user;
    web::SignInResult third = a.signIn(user, "no-es-la-clave", "10.0.0.1");
    EXPECT_EQ(third.status, 429) << user;
    // By now ana is blocked in both rounds, so this call returns her blocking message whatever the
    // password or address. In the second round it is compared with the one for the unknown user.
    EXPECT_EQ(third.message, a.signIn("ana", "x", "10.0.0.2").message);
  }
}

TEST_P(SignIn, FailuresPerAddressAreLimitedThenAllowedAgainAfterTheWindow) {
  for (const char* user : {"ana", "bea", "eva"}) addUser(user, Role::kConsulta, kPassword);
  // The reverse of the test per user: a high limit per user leaves only the address to block.
  settings.maxFailuresPerUser = 100;
  settings.maxFailuresPerAddress = 4;
  settings.failureWindow = 15min;
  web::Auth& a = openAuth();
  // One failure for each of four names, one of them unknown, adds up to the limit of 4 for the
  // address. The next try is refused even with the right password, while the same user can sign in
  // from another address.
  const std::vector<std::string> guesses = {"ana", "bea", "nadie", "eva"};
  for (const std::string& user : guesses)
    EXPECT_EQ(a.signIn(user, "no-es-la-clave", "192.0.2.7").status, 401) << user;
  EXPECT_EQ(a.signIn("eva", kPassword, "192.0.2.7").status, 429);
  EXPECT_EQ(a.signIn("eva", kPassword, "192.0.2.8").status, 200);
  clock.advance(15min);
  EXPECT_EQ(a.signIn("eva", kPassword, "192.0.2.7").status, 200);
}

// Eight threads with a limit of 3 must give exactly three 401 and five 429. Looking at the count
// first and adding the failure only after the slow password check would let more threads through.
TEST_P(SignIn, AttemptsAtTheSameTimeCannotPassTheLimitTogether) {
  addUser("ana", Role::kConsulta, kPassword);
  settings.maxFailuresPerUser = 3;
  web::Auth& a = openAuth();
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed. The results are read after the joins.
  std::vector<int> statuses(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back(
        [&, i] { statuses[i] = a.signIn("ana", "no-es-la-clave", "10.0.0.1").status; });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 3);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 5);
}

TEST_P(SignIn, ManyThreadsSignInAndUseTheirSessionsAtOnce) {
  for (int i = 0; i < 4; ++i) addUser("u" + std::to_string(i), Role::kLiquidador, kPassword);
  web::Auth& a = openAuth();
  // Each thread leaves its first problem in its own slot and stops; the test reports them after
  // the joins. An empty text means that all went well.
  std::vector<std::string> problems(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      std::string user = "u" + std::to_string(i);
      web::SignInResult r = a.signIn(user, kPassword, "10.0.1." + std::to_string(i));
      if (r.status != 200) {
        problems[i] = user + ": " + r.message;
        return;
      }
      for (int k = 0; k < 50; ++k) {
        std::optional<web::Principal> p = a.session(r.sessionToken);
        if (!p || p->user != user) {
          problems[i] = user + ": sesión perdida";
          return;
        }
        a.audit(user, "consulta", "vuelta " + std::to_string(k), "10.0.1." + std::to_string(i));
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& p : problems) EXPECT_EQ(p, "");
  // Audit rows are written in the background, so the count is exact only after this wait: 4 users
  // × 50 rounds = 200. The filter on the action leaves out the rows of the sign-ins.
  a.waitForAudit();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_AUDITORIA WHERE ACCION = 'consulta'"), "200");
}

class ApiTokens : public AuthTest {};
KVPL3_AUTH_SUITE(ApiTokens);

TEST_P(ApiTokens, WorkOnceCreatedAreStoredOnlyHashedAndStopWithTheirUser) {
  addUser("ana", Role::kLiquidador, kPassword);
  web::Auth& a = openAuth();
  std::string token = a.createApiToken("ana", "integración nómina");
  EXPECT_EQ(token.size(), 64u);
  std::optional<web::Principal> p = a.apiToken(token);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user, "ana");
  EXPECT_EQ(p->role, Role::kLiquidador);
  EXPECT_TRUE(p->apiToken);
  // An API token has no CSRF token, and the empty value must not match an empty one sent by a
  // caller.
  EXPECT_EQ(p->csrf, "");
  EXPECT_FALSE(web::csrfMatches(*p, ""));
  // A token is no session, nor a session token an API token.
  EXPECT_FALSE(a.session(token).has_value());
  std::string session = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  EXPECT_FALSE(a.apiToken(session).has_value());
  EXPECT_FALSE(a.apiToken("").has_value());
  EXPECT_FALSE(a.apiToken(web::randomToken()).has_value());
  // One character short: the whole token has to match, not its beginning.
  EXPECT_FALSE(a.apiToken(token.substr(0, 63)).has_value());

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_TOKENS WHERE USUARIO = 'ana'"), "1");
  EXPECT_EQ(scalar("SELECT HASH FROM KVPL3_TOKENS"), web::tokenDigest(token));
  EXPECT_EQ(tablesText().find(token), std::string::npos);
  EXPECT_EQ(tablesText().find(session), std::string::npos);
  a.waitForAudit();
  if (!postgres()) {
    // From here on the reference a is dangling, so the rest of the test goes through auth, which
    // openAuth fills again.
    auth.reset();  // everything written back to the file
    std::string bytes = sqliteFileBytes();
    ASSERT_FALSE(bytes.empty());
    // Finding the digest proves that the search reads the right bytes; without it, the two
    // searches below could pass on the wrong file.
    EXPECT_NE(bytes.find(web::tokenDigest(token)), std::string::npos) << "the hash is in the file";
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find(session), std::string::npos);
    openAuth();
    EXPECT_TRUE(auth->apiToken(token).has_value()) << "kept across restarts";
  }

  // Removing the user deletes the token rows too. Were they left behind, the account added below
  // under the same name would inherit them.
  web::AccountStore(location).removeUser("ana");
  EXPECT_FALSE(auth->apiToken(token).has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_TOKENS"), "0");
  // A user of the same name added again does not get the old token back.
  addUser("ana", Role::kAdministrador, kPassword);
  EXPECT_FALSE(auth->apiToken(token).has_value());
}

TEST_P(ApiTokens, OnlyForUsersThatExistAndWithAcceptableLabels) {
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  // Three refusals, for an unknown user, a line break in the label and a label of 101 characters;
  // the count below shows that none of them left a row. An empty label is allowed.
  EXPECT_THROW(a.createApiToken("nadie", ""), std::runtime_error);
  EXPECT_THROW(a.createApiToken("ana", "dos\nlíneas"), std::runtime_error);
  EXPECT_THROW(a.createApiToken("ana", std::string(101, 'x')), std::runtime_error);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_TOKENS"), "0");
  std::string first = a.createApiToken("ana", "");
  std::string second = a.createApiToken("ana", "otro");
  EXPECT_NE(first, second);
  EXPECT_TRUE(a.apiToken(first).has_value());
  EXPECT_TRUE(a.apiToken(second).has_value());

  // Revoked by label, then all of them; the user stays.
  web::AccountStore accounts(location);
  // Returns how many tokens were removed. Without a label it takes all that remain, here just the
  // first, and an unknown user is an error rather than a count of 0.
  EXPECT_EQ(accounts.removeTokens("ana", std::string("otro")), 1);
  EXPECT_TRUE(a.apiToken(first).has_value());
  EXPECT_FALSE(a.apiToken(second).has_value());
  EXPECT_EQ(accounts.removeTokens("ana", std::nullopt), 1);
  EXPECT_FALSE(a.apiToken(first).has_value());
  EXPECT_THROW(accounts.removeTokens("nadie", std::nullopt), web::AccountError);
  EXPECT_TRUE(accounts.findUser("ana").has_value());
}

class Audit : public AuthTest {};
KVPL3_AUTH_SUITE(Audit);

TEST_P(Audit, SignInsTokensAndCallersActionsAreWrittenWithUserAndAddress) {
  addUser("ana", Role::kLiquidador, kPassword);
  // One failure is enough to block, so the second wrong password for ana is recorded as blocked
  // and not as refused.
  settings.maxFailuresPerUser = 1;
  web::Auth& a = openAuth();
  std::string session = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  a.createApiToken("ana", "robot");
  a.audit("ana", "simulación", "corrida 7, concepto RF01", "10.0.0.1");
  a.signOut(session);
  a.signIn("ana", "clave-equivocada", "10.0.0.2");
  a.signIn("ana", "clave-equivocada-2", "10.0.0.3");
  // Control characters in a name or address are stored as question marks, so a caller cannot break
  // a row of the audit into two lines.
  a.signIn("nadie\x01", "clave-equivocada-3", "10.0.0.4\n");
  a.waitForAudit();

  std::vector<web::AuditEntry> rows = web::AccountStore(location).auditEntries();
  // Seven calls, seven rows. The test stops here on another number, because the loop uses the same
  // index for the expected rows.
  ASSERT_EQ(rows.size(), 7u);
  const std::vector<std::vector<std::string>> expected = {
      {"ana", "10.0.0.1", "ingreso"},
      {"ana", "", "token creado"},
      {"ana", "10.0.0.1", "simulación"},
      {"ana", "", "salida"},
      {"ana", "10.0.0.2", "ingreso rechazado"},
      {"ana", "10.0.0.3", "ingreso bloqueado"},
      {"nadie?", "10.0.0.4?", "ingreso rechazado"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].user, expected[i][0]) << i;
    EXPECT_EQ(rows[i].address, expected[i][1]) << i;
    EXPECT_EQ(rows[i].action, expected[i][2]) << i;
    EXPECT_EQ(rows[i].moment.size(), 19u) << rows[i].moment;
    if (i > 0) {
      EXPECT_GT(rows[i].id, rows[i - 1].id);
    }
  }
  EXPECT_EQ(rows[1].detail, "robot");
  EXPECT_EQ(rows[2].detail, "corrida 7, concepto RF01");
  // No password, right or wrong, anywhere in the tables.
  std::string all = tablesText();
  // The shorter wrong password is the beginning of the other two, so searching for it covers all
  // three.
  for (const char* secret : {kPassword, "clave-equivocada", "clave-equivocada-3"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  if (!postgres()) {
    auth.reset();
    std::string bytes = sqliteFileBytes();
    for (const char* secret : {kPassword, "clave-equivocada"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
}

TEST_P(Audit, SignInDoesNotWaitForARunHoldingTheWriteLock) {
  if (postgres()) GTEST_SKIP() << "PostgreSQL writes rows without a database-wide lock";
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  {
    // Another connection holds the write lock, as a run does until it ends.
    sqlite::Database run(location, false);
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. Reading
    // goes on meanwhile, which is what the session lookup and the count below need.
    run.execute("BEGIN IMMEDIATE", "test");
    web::SignInResult r = a.signIn("ana", kPassword, "10.0.0.1");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(a.session(r.sessionToken).has_value());
    // The row is still waiting: it can be written only after the COMMIT. For the same reason
    // waitForAudit is called after that and not inside this block.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_AUDITORIA"), "0");
    run.execute("COMMIT", "test");
  }
  a.waitForAudit();
  EXPECT_EQ(scalar("SELECT ACCION FROM KVPL3_AUDITORIA"), "ingreso");
}

TEST_P(Audit, ACreatedTokenWaitingForTheWriteLockDoesNotHoldBackSessions) {
  if (postgres()) GTEST_SKIP() << "PostgreSQL writes rows without a database-wide lock";
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  std::string session = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  sqlite::Database run(location, false);
  run.execute("BEGIN IMMEDIATE", "test");
  // Atomic because the main thread reads it while the other is running. The two strings are plain
  // and may be read only after the join.
  std::atomic<bool> created{false};
  std::string token;
  std::string failure;
  std::thread creating([&] {
    // An exception leaving the thread's function would end the whole program, so its text is kept
    // and checked after the join.
    try {
      token = a.createApiToken("ana", "robot");
    } catch (const std::exception& e) {
      failure = e.what();
    }
    created = true;
  });
  // The token waits for the lock; the session is answered meanwhile.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(a.session(session).has_value());
  // Has to come before the COMMIT: it shows that the creation really was waiting for the lock
  // while the 20 lookups were answered.
  EXPECT_FALSE(created.load());
  run.execute("COMMIT", "test");
  creating.join();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(a.apiToken(token).has_value());
}

TEST_P(SignIn, ServerEndingTheConnectionsIsSurvivedByConnectingAgain) {
  if (!postgres()) GTEST_SKIP() << "a SQLite file has no server that ends connections";
  addUser("ana", Role::kConsulta, kPassword);
  web::Auth& a = openAuth();
  std::string token = a.signIn("ana", kPassword, "10.0.0.1").sessionToken;
  // Lets the row of the sign-in reach the table first, so that ending the connections does not
  // catch it halfway. The query below spares its own connection, or it could not return a result.
  a.waitForAudit();
  // The administrator (or a restart of the server) ends every session.
  EXPECT_NE(scalar("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                   "current_database() AND pid <> pg_backend_pid()"),
            "0");
  // A session lookup reads the account from the database, so it meets the ended connection and has
  // to connect again without the caller noticing. The audit below has to do the same.
  std::optional<web::Principal> p = a.session(token);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user, "ana");
  a.audit("ana", "consulta", "después de reconectar", "10.0.0.1");
  a.waitForAudit();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_AUDITORIA WHERE DETALLE = 'después de reconectar'"),
            "1");
}

class Tables : public AuthTest {};
KVPL3_AUTH_SUITE(Tables);

TEST_P(Tables, AreAddedToAnExistingDatabaseAndOpeningAgainKeepsThem) {
  // Nothing has opened the accounts yet, so their tables must be missing. to_regclass gives NULL
  // for an unknown table instead of an error. The engines write true differently: t in PostgreSQL,
  // 1 in SQLite.
  EXPECT_EQ(
      scalar(postgres() ? "SELECT to_regclass('kvpl3_usuarios') IS NULL"
                        : "SELECT COUNT(*) = 0 FROM sqlite_schema WHERE name = 'KVPL3_USUARIOS'"),
      postgres() ? "t" : "1");
  // The first opening of the store adds the tables. The two openings of Auth that follow must find
  // them and leave the user in place.
  addUser("ana", Role::kAdministrador, kPassword);
  openAuth();
  auth.reset();
  openAuth();
  std::optional<web::UserAccount> ana = web::AccountStore(location).findUser("ana");
  ASSERT_TRUE(ana.has_value());
  EXPECT_EQ(ana->role, Role::kAdministrador);
  EXPECT_TRUE(ana->passwordHash.starts_with("$argon2id$"));
  EXPECT_EQ(scalar("SELECT ROL FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'"), "administrador");
  // The payroll tables are as they were: the schema is still complete.
  EXPECT_TRUE(database().openStore()->missingTables().empty());
}

TEST_P(Tables, AccountChangesRefuseWhatIsNotThere) {
  web::AccountStore accounts(location);
  accounts.addUser("ana", Role::kConsulta, web::hashPassword(kPassword));
  // Adding an existing name is refused and does not overwrite: the role checked below is still the
  // first one.
  EXPECT_THROW(accounts.addUser("ana", Role::kAdministrador, "x"), web::AccountError);
  EXPECT_THROW(accounts.changePassword("nadie", "x"), web::AccountError);
  EXPECT_THROW(accounts.changeRole("nadie", Role::kConsulta), web::AccountError);
  EXPECT_THROW(accounts.removeUser("nadie"), web::AccountError);
  EXPECT_THROW(accounts.addToken("nadie", "", "abc"), web::AccountError);
  EXPECT_EQ(accounts.findUser("ana")->role, Role::kConsulta);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_USUARIOS"), "1");
  // A role the system does not know (a row changed by hand) grants nothing.
  EXPECT_EQ(scalar("UPDATE KVPL3_USUARIOS SET ROL = 'jefe' WHERE NOMBRE = 'ana' RETURNING NOMBRE"),
            "ana");
  // The row exists, but its role cannot be read, so the user counts as not found and sign-in fails
  // like any other. changeRole still reaches the row and makes the account usable again.
  EXPECT_FALSE(accounts.findUser("ana").has_value());
  openAuth();
  EXPECT_EQ(auth->signIn("ana", kPassword, "10.0.0.1").status, 401);
  accounts.changeRole("ana", Role::kLiquidador);
  EXPECT_EQ(accounts.findUser("ana")->role, Role::kLiquidador);
  EXPECT_EQ(auth->signIn("ana", kPassword, "10.0.0.1").status, 200);
}

TEST(AuthOpening, AMissingSqliteFileIsRefusedNotCreated) {
  // The process id in the name keeps test runs at the same time apart, and removing the path first
  // clears what an earlier run may have left.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kvpl3_auth_missing_" + std::to_string(::getpid()) + ".db"))
                         .string();
  std::filesystem::remove(path);
  // SQLite can create a missing file on opening, so a mistyped path would quietly give an empty
  // database. Auth has to throw instead and leave no file behind.
  EXPECT_THROW(web::Auth auth(path), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kvpl3::testing
