#include "platform/sec/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/WaitScope.h"
#include "platform/sec/FileKeychain.h"

namespace sec {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"app.folivo.Folivo.Password",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"protocol", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                       {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                       {"security-domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The identifying attributes of a query (the account is not one of them).
GHashTable* attributesFor(const KeychainQuery& q) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    auto put = [t](const char* k, const std::string& v) { g_hash_table_insert(t, g_strdup(k), g_strdup(v.c_str())); };
    if (q.itemClass == ItemClass::InternetPassword) {
        put("class", "inet");
        put("protocol", std::to_string(q.protocol));
        put("server", q.server);
        put("port", std::to_string(q.port));
        put("security-domain", q.securityDomain);
    } else {
        put("class", "genp");
        put("service", q.service);
    }
    return t;
}

void logError(const char* what, GError* error) {
    if (error) core::log(std::string("Keychain: ") + what + ": " + error->message);
    g_clear_error(&error);
}

// The Secret Service may ask the user to unlock the keyring, or to make one, before it answers
// (and start its daemon first), and a keyring nobody unlocks never answers. So a call runs on
// a thread of its own and is waited for a limited time: on the main thread inside a wait, so
// that the window keeps drawing behind the keyring's prompt while its input waits for the
// answer (the code that asked is never entered again meanwhile), and never once the program
// is ending. A call not answered by then is cancelled and answers nothing. The thread owns
// what the call needs: it may go on a moment after the caller has stopped waiting.
template <class Result>
std::optional<Result> answerWithin(double timeout, std::function<Result(GCancellable*)> call) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        Result result{};
        GCancellable* cancellable = g_cancellable_new();
        ~Pending() { g_object_unref(cancellable); }
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, call = std::move(call)] {
        Result result = call(pending->cancellable);
        {
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
        }
        pending->answered.notify_all();
        g_main_context_wakeup(g_main_context_default());
    }).detach();
    const auto isDone = [&] {
        std::lock_guard lock(pending->mutex);
        return pending->done;
    };
    bool done = false;
    if (core::isMainThread()) {
        core::WaitScope scope;
        core::runMainLoopUntil([&] { return isDone() || core::programEnding(); }, timeout);
        done = isDone();
    } else {
        std::unique_lock lock(pending->mutex);
        done = pending->answered.wait_for(lock, std::chrono::duration<double>(timeout),
                                          [&] { return pending->done; });
    }
    if (!done) {
        g_cancellable_cancel(pending->cancellable);
        return std::nullopt;
    }
    std::lock_guard lock(pending->mutex);
    return std::move(pending->result);
}

// The calls themselves, run on the call's thread.

Status searchItem(const KeychainQuery& query, bool wantData, KeychainItem& out, GCancellable* cancellable) {
    GHashTable* attrs = attributesFor(query);
    GError* error = nullptr;
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | (wantData ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* found = secret_password_searchv_sync(schema(), attrs, flags, cancellable, &error);
    g_hash_table_unref(attrs);
    if (error) {
        logError("search", error);
        return IOError;
    }
    if (!found) return ItemNotFound;
    auto* item = static_cast<SecretRetrievable*>(found->data);
    out = KeychainItem{query, std::nullopt, std::nullopt};
    if (GHashTable* a = secret_retrievable_get_attributes(item)) {
        if (auto* account = static_cast<const char*>(g_hash_table_lookup(a, "account"))) out.account = account;
        g_hash_table_unref(a);
    }
    Status status = Success;
    if (wantData) {
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, cancellable, &error);
        if (value) {
            gsize length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            out.data = core::Data(bytes, bytes + length);
            secret_value_unref(value);
        } else {
            logError("read", error);
            status = IOError;
        }
    }
    g_list_free_full(found, g_object_unref);
    return status;
}

// Stores the item: the Secret Service replaces an item with the same attributes (the query's
// and the account) in one step, so the old secret stays until the new one is in.
Status storeItem(const std::string& collection, const KeychainItem& item, GCancellable* cancellable) {
    GHashTable* attrs = attributesFor(item.query);
    if (item.account) g_hash_table_insert(attrs, g_strdup("account"), g_strdup(item.account->c_str()));
    const std::string label =
        "Folivo: " + (item.query.itemClass == ItemClass::InternetPassword ? item.query.server : item.query.service);
    const core::Data data = item.data.value_or(core::Data{});
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                          static_cast<gssize>(data.size()), "application/octet-stream");
    GError* error = nullptr;
    const gboolean ok = secret_password_storev_binary_sync(schema(), attrs, collection.c_str(), label.c_str(), value,
                                                           cancellable, &error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!ok) {
        logError("store", error);
        return IOError;
    }
    return Success;
}

Status addItem(const std::string& collection, const KeychainItem& item, GCancellable* cancellable) {
    KeychainItem existing;
    const Status found = searchItem(item.query, false, existing, cancellable);
    if (found == Success) return DuplicateItem;
    if (found != ItemNotFound) return found;
    return storeItem(collection, item, cancellable);
}

Status updateItem(const std::string& collection, const KeychainQuery& query, const std::optional<std::string>& account,
                  const std::optional<core::Data>& data, GCancellable* cancellable) {
    KeychainItem item;
    const Status found = searchItem(query, true, item, cancellable);
    if (found != Success) return found;
    const std::optional<std::string> oldAccount = item.account;
    if (account) item.account = account;
    if (data) item.data = data;
    // Stored over the old item first: a store that fails (a locked keyring, a dismissed
    // prompt) leaves the stored password as it was.
    const Status stored = storeItem(collection, item, cancellable);
    if (stored != Success) return stored;
    if (oldAccount == item.account) return Success;  // the store replaced it
    // Under another account the old item is one of its own: only it goes, now.
    GHashTable* attrs = attributesFor(query);
    if (oldAccount) g_hash_table_insert(attrs, g_strdup("account"), g_strdup(oldAccount->c_str()));
    GError* error = nullptr;
    GList* old = secret_password_searchv_sync(schema(), attrs, SECRET_SEARCH_ALL, cancellable, &error);
    g_hash_table_unref(attrs);
    if (error) logError("search", error);
    for (GList* l = old; l; l = l->next) {
        if (!SECRET_IS_ITEM(l->data)) continue;
        auto* entry = SECRET_ITEM(l->data);
        GHashTable* a = secret_item_get_attributes(entry);
        const auto* itsAccount = a ? static_cast<const char*>(g_hash_table_lookup(a, "account")) : nullptr;
        const bool replaced = item.account ? (itsAccount && *item.account == itsAccount) : !itsAccount;
        if (a) g_hash_table_unref(a);
        if (replaced) continue;
        if (!secret_item_delete_sync(entry, cancellable, &error)) logError("remove the replaced item", error);
    }
    g_list_free_full(old, g_object_unref);
    return Success;
}

Status removeItem(const KeychainQuery& query, GCancellable* cancellable) {
    GHashTable* attrs = attributesFor(query);
    GError* error = nullptr;
    const gboolean removed = secret_password_clearv_sync(schema(), attrs, cancellable, &error);
    g_hash_table_unref(attrs);
    if (error) {
        logError("remove", error);
        return IOError;
    }
    return removed ? Success : ItemNotFound;
}

}  // namespace

bool SecretServiceKeychain::isAvailable() {
    const auto answer = answerWithin<bool>(AnswerTimeout, [](GCancellable* cancellable) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
        g_clear_error(&error);
        if (!service) return false;
        g_object_unref(service);
        return true;
    });
    return answer.value_or(false);
}

Keychain* SecretServiceKeychain::fallback() {
    std::lock_guard lock(fallbackMutex_);
    return fallback_.get();
}

Keychain& SecretServiceKeychain::notAnswered() {
    std::lock_guard lock(fallbackMutex_);
    if (!fallback_) {
        fallback_ = std::make_shared<FileKeychain>(fallbackPath_);
        // Said once, when the keyring first failed to answer.
        core::log("The desktop keyring (Secret Service) does not answer: logins are kept in the file " +
                  fallbackPath_ + ", which only you can read.");
    }
    return *fallback_;
}

Status SecretServiceKeychain::copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) {
    if (auto* file = fallback()) return file->copyMatching(query, wantData, out);
    struct Found {
        Status status = IOError;
        KeychainItem item;
    };
    const auto found = answerWithin<Found>(answerTimeout_, [query, wantData](GCancellable* cancellable) {
        Found f;
        f.status = searchItem(query, wantData, f.item, cancellable);
        return f;
    });
    if (!found) return notAnswered().copyMatching(query, wantData, out);
    if (found->status == Success) out = found->item;
    return found->status;
}

Status SecretServiceKeychain::add(const KeychainItem& item) {
    if (auto* file = fallback()) return file->add(item);
    const auto status = answerWithin<Status>(
        answerTimeout_, [collection = collection_, item](GCancellable* c) { return addItem(collection, item, c); });
    return status ? *status : notAnswered().add(item);
}

Status SecretServiceKeychain::update(const KeychainQuery& query, const std::optional<std::string>& account,
                                     const std::optional<core::Data>& data) {
    if (auto* file = fallback()) return file->update(query, account, data);
    const auto status = answerWithin<Status>(answerTimeout_, [collection = collection_, query, account, data](GCancellable* c) {
        return updateItem(collection, query, account, data, c);
    });
    return status ? *status : notAnswered().update(query, account, data);
}

Status SecretServiceKeychain::remove(const KeychainQuery& query) {
    if (auto* file = fallback()) return file->remove(query);
    const auto status = answerWithin<Status>(answerTimeout_, [query](GCancellable* c) { return removeItem(query, c); });
    return status ? *status : notAnswered().remove(query);
}

}  // namespace sec
