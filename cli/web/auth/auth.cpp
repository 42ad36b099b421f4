#include "cli/web/auth/auth.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "cli/web/auth/account_store.h"
#include "cli/web/auth/secrets.h"
#include "platform/store/timestamp.h"

namespace kvpl3::web {

namespace {

constexpr std::size_t kMaxUserNameCharacters = 30;
constexpr std::size_t kMaxLabelCharacters = 100;
constexpr std::ptrdiff_t kConcurrentPasswordChecks = 4;
const char* const kWrongCredentials = "Usuario o clave incorrectos";
const char* const kTooManyAttempts =
    "Demasiados intentos de ingreso fallidos; espere unos minutos antes de intentarlo de nuevo";

// The length in characters of a UTF-8 text (continuation bytes not counted).
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text from outside as the audit keeps it: control characters become
// '?', and at most 60 bytes (never cutting a character).
std::string auditText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (kept.size() >= 60 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) break;
    kept += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  }
  return kept;
}

// One of the few password checks that may run at once, held while it lives.
class HashSlot {
 public:
  explicit HashSlot(std::counting_semaphore<>& slots) : slots_(slots) { slots_.acquire(); }
  ~HashSlot() { slots_.release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;

 private:
  std::counting_semaphore<>& slots_;
};

// Writes audit rows on a connection and a thread of its own, in the order
// handed over; a row the database refuses (its write lock held too long)
// is tried again a little later. What is left when the writer stops is
// tried once more, and told on stderr if it cannot be written.
class AuditWriter {
 public:
  explicit AuditWriter(const std::string& location)
      : store_(location), thread_([this] { work(); }) {}

  ~AuditWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void add(AuditEntry entry) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(entry));
      ++handedOver_;
    }
    changed_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    uint64_t target = handedOver_;
    done_.wait(lock, [&] { return finished_ >= target; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty() && stopping_) return;
      AuditEntry entry = pending_.front();
      bool last = stopping_;
      lock.unlock();
      bool written = write(entry, last);
      lock.lock();
      if (written || last) {
        pending_.pop_front();
        ++finished_;
        done_.notify_all();
      } else {
        // Tried again after a pause, or at once when the writer stops.
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
      }
    }
  }

  bool write(const AuditEntry& e, bool last) {
    try {
      store_.audit(e.user, e.action, e.detail, e.address, e.moment);
      return true;
    } catch (const std::exception& error) {
      if (last || !reported_) {
        std::cerr << "kvpl3: no se pudo escribir la auditoría (" << e.action << " de " << e.user
                  << "): " << error.what() << (last ? "" : "; se intentará de nuevo") << "\n";
        reported_ = true;
      }
      return false;
    }
  }

  AccountStore store_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable done_;
  std::deque<AuditEntry> pending_;
  uint64_t handedOver_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
  bool reported_ = false;
  std::thread thread_;
};

}  // namespace

std::string roleName(Role role) {
  switch (role) {
    case Role::kConsulta:
      return "consulta";
    case Role::kLiquidador:
      return "liquidador";
    case Role::kAdministrador:
      return "administrador";
  }
  return "consulta";
}

std::optional<Role> roleFromName(std::string_view name) {
  for (Role role : {Role::kConsulta, Role::kLiquidador, Role::kAdministrador})
    if (name == roleName(role)) return role;
  return std::nullopt;
}

std::string userNameProblem(std::string_view name) {
  if (name.empty()) return "el nombre de usuario está vacío";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) != 0 && c < 0x80) continue;
    if (c == '.' || c == '_' || c == '-') continue;
    // Latin-1 letters, U+00C0 to U+00FF without U+00D7 and U+00F7.
    if (c == 0xC3 && i + 1 < name.size()) {
      unsigned char next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0xBF && next != 0x97 && next != 0xB7) {
        ++i;
        continue;
      }
    }
    return "el nombre de usuario '" + auditText(name) +
           "' tiene caracteres no permitidos (use letras, dígitos, '.', '_' o '-')";
  }
  if (characterCount(name) > kMaxUserNameCharacters)
    return "el nombre de usuario tiene más de " + std::to_string(kMaxUserNameCharacters) +
           " caracteres";
  return "";
}

bool validUserName(std::string_view name) { return userNameProblem(name).empty(); }

bool csrfMatches(const Principal& principal, std::string_view headerValue) {
  if (principal.csrf.empty() || headerValue.size() != principal.csrf.size()) return false;
  return sodium_memcmp(principal.csrf.data(), headerValue.data(), headerValue.size()) == 0;
}

class Auth::Impl {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  Impl(const std::string& location, AuthSettings settings)
      : location_(location),
        settings_(std::move(settings)),
        store_(location),
        auditWriter_(location) {
    prepareSodium();
    // An unknown user's sign-in is checked against this hash, so that it
    // takes as long as a known user's.
    dummyHash_ = hashPassword(randomToken());
  }

  SignInResult signIn(const std::string& user, const std::string& password,
                      const std::string& address) {
    TimePoint now = this->now();
    // The attempt counts as a failure until it succeeds, so that attempts
    // made at the same time cannot pass the limit together.
    bool blocked = false;
    {
      std::lock_guard lock(stateMutex_);
      forgetSessionsExpired(now);
      std::deque<TimePoint>& byUser = userFailures_[failureKey(user)];
      std::deque<TimePoint>& byAddress = addressFailures_[failureKey(address)];
      prune(byUser, now);
      prune(byAddress, now);
      if (static_cast<int>(byUser.size()) >= settings_.maxFailuresPerUser ||
          static_cast<int>(byAddress.size()) >= settings_.maxFailuresPerAddress) {
        blocked = true;
      } else {
        byUser.push_back(now);
        byAddress.push_back(now);
      }
    }
    if (blocked) {
      audit(auditText(user), "ingreso bloqueado", "demasiados intentos fallidos", address);
      return {429, kTooManyAttempts, "", std::nullopt};
    }

    std::optional<UserAccount> account;
    if (validUserName(user) && password.size() <= kMaxPasswordBytes) {
      std::lock_guard lock(dbMutex_);
      account = store_.findUser(user);
    }
    bool passwordRight = false;
    {
      // Each check takes tens of megabytes for a moment: a few at a time,
      // however many sign-ins arrive together.
      HashSlot slot(hashSlots_);
      passwordRight = verifyPassword(account ? account->passwordHash : dummyHash_, password);
    }
    if (!account || !passwordRight) {
      audit(auditText(user), "ingreso rechazado",
            account ? "clave incorrecta" : "usuario desconocido", address);
      return {401, kWrongCredentials, "", std::nullopt};
    }

    std::string token = randomToken();
    Principal principal{account->name, account->role, randomToken(), false};
    {
      std::lock_guard lock(stateMutex_);
      userFailures_.erase(failureKey(user));
      std::deque<TimePoint>& byAddress = addressFailures_[failureKey(address)];
      if (auto it = std::find(byAddress.begin(), byAddress.end(), now); it != byAddress.end())
        byAddress.erase(it);
      sessions_[tokenDigest(token)] =
          Session{principal.user, principal.csrf, tokenDigest(account->passwordHash), now, now};
    }
    audit(principal.user, "ingreso", "rol " + roleName(principal.role), address);
    return {200, "Sesión iniciada", token, principal};
  }

  std::optional<Principal> session(const std::string& token) {
    if (token.empty() || token.size() > 256) return std::nullopt;
    std::string digest = tokenDigest(token);
    TimePoint now = this->now();
    Session found;
    {
      std::lock_guard lock(stateMutex_);
      auto it = sessions_.find(digest);
      if (it == sessions_.end()) return std::nullopt;
      if (expired(it->second, now)) {
        sessions_.erase(it);
        return std::nullopt;
      }
      it->second.lastSeen = now;
      found = it->second;
    }
    // The account as it is now: removed, or with another password, it no
    // longer holds the session; its role may have changed.
    std::optional<UserAccount> account;
    {
      std::lock_guard lock(dbMutex_);
      account = store_.findUser(found.user);
    }
    if (!account || tokenDigest(account->passwordHash) != found.passwordDigest) {
      std::lock_guard lock(stateMutex_);
      sessions_.erase(digest);
      return std::nullopt;
    }
    return Principal{account->name, account->role, found.csrf, false};
  }

  std::optional<Principal> apiToken(const std::string& token) {
    if (token.empty() || token.size() > 256) return std::nullopt;
    std::string digest = tokenDigest(token);
    std::lock_guard lock(dbMutex_);
    return store_.tokenUser(digest);
  }

  void signOut(const std::string& token) {
    if (token.empty() || token.size() > 256) return;
    std::string user;
    {
      std::lock_guard lock(stateMutex_);
      auto it = sessions_.find(tokenDigest(token));
      if (it == sessions_.end()) return;
      user = it->second.user;
      sessions_.erase(it);
    }
    audit(user, "salida", "", "");
  }

  std::string createApiToken(const std::string& user, const std::string& label) {
    if (characterCount(label) > kMaxLabelCharacters)
      throw std::runtime_error("la etiqueta del token tiene más de " +
                               std::to_string(kMaxLabelCharacters) + " caracteres");
    if (std::any_of(label.begin(), label.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      throw std::runtime_error("la etiqueta del token tiene caracteres de control");
    std::string token = randomToken();
    // On a connection of its own: while a run on SQLite holds the write
    // lock this waits, and sign-ins and sessions must not wait with it.
    AccountStore(location_).addToken(user, label, tokenDigest(token));
    audit(user, "token creado", label, "");
    return token;
  }

  void audit(const std::string& user, const std::string& action, const std::string& detail,
             const std::string& address) {
    auditWriter_.add({0, store::currentTimestamp(), user, auditText(address), action, detail});
  }

  void waitForAudit() { auditWriter_.wait(); }

 private:
  struct Session {
    std::string user;
    std::string csrf;
    std::string passwordDigest;  // of the stored hash at sign-in
    TimePoint created;
    TimePoint lastSeen;
  };

  TimePoint now() const {
    return settings_.clock ? settings_.clock() : std::chrono::steady_clock::now();
  }

  bool expired(const Session& s, TimePoint now) const {
    return now - s.created >= settings_.sessionLifetime ||
           now - s.lastSeen >= settings_.sessionIdle;
  }

  // A name or address from outside, bounded in size as a key.
  static std::string failureKey(const std::string& text) { return text.substr(0, 128); }

  void prune(std::deque<TimePoint>& failures, TimePoint now) const {
    while (!failures.empty() && now - failures.front() >= settings_.failureWindow)
      failures.pop_front();
  }

  // Called under stateMutex_: drops expired sessions and the failure
  // lists that have nothing left in the window.
  void forgetSessionsExpired(TimePoint now) {
    if (++signIns_ % 64 != 0) return;
    std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
    for (auto* failures : {&userFailures_, &addressFailures_}) {
      for (auto it = failures->begin(); it != failures->end();) {
        prune(it->second, now);
        it = it->second.empty() ? failures->erase(it) : std::next(it);
      }
    }
  }

  std::string location_;
  AuthSettings settings_;
  std::mutex dbMutex_;
  AccountStore store_;
  std::mutex stateMutex_;
  std::unordered_map<std::string, Session> sessions_;  // by the token's digest
  std::unordered_map<std::string, std::deque<TimePoint>> userFailures_;
  std::unordered_map<std::string, std::deque<TimePoint>> addressFailures_;
  std::string dummyHash_;
  uint64_t signIns_ = 0;
  std::counting_semaphore<> hashSlots_{kConcurrentPasswordChecks};
  AuditWriter auditWriter_;
};

Auth::Auth(const std::string& dbLocation, AuthSettings settings)
    : impl_(std::make_unique<Impl>(dbLocation, std::move(settings))) {}

Auth::~Auth() = default;

SignInResult Auth::signIn(const std::string& user, const std::string& password,
                          const std::string& address) {
  return impl_->signIn(user, password, address);
}

std::optional<Principal> Auth::session(const std::string& sessionToken) {
  return impl_->session(sessionToken);
}

std::optional<Principal> Auth::apiToken(const std::string& bearerToken) {
  return impl_->apiToken(bearerToken);
}

void Auth::signOut(const std::string& sessionToken) { impl_->signOut(sessionToken); }

std::string Auth::createApiToken(const std::string& user, const std::string& label) {
  return impl_->createApiToken(user, label);
}

void Auth::audit(const std::string& user, const std::string& action, const std::string& detail,
                 const std::string& address) {
  impl_->audit(user, action, detail, address);
}

void Auth::waitForAudit() { impl_->waitForAudit(); }

}  // namespace kvpl3::web
