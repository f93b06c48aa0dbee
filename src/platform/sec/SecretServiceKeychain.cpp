#include "platform/sec/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"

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

// The Secret Service may ask the user to unlock the keyring before it answers (and start its
// daemon first): on the main thread the call runs on a thread of its own while the main loop
// goes on, so the window keeps drawing and answering behind the prompt. Elsewhere it runs in
// place.
template <class Result>
Result offTheMainThread(const std::function<Result()>& call) {
    if (!core::isMainThread()) return call();
    std::atomic<bool> done{false};
    Result result{};
    std::thread worker([&] {
        result = call();
        done = true;
        g_main_context_wakeup(g_main_context_default());
    });
    core::runMainLoopUntilAnswered([&] { return done.load(); });
    worker.join();
    return result;
}

}  // namespace

bool SecretServiceKeychain::isAvailable() {
    return offTheMainThread<bool>([] {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!service) return false;
        g_object_unref(service);
        return true;
    });
}

Status SecretServiceKeychain::copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) {
    return offTheMainThread<Status>([&]() -> Status {
        GHashTable* attrs = attributesFor(query);
        GError* error = nullptr;
        const auto flags =
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | (wantData ? SECRET_SEARCH_LOAD_SECRETS : 0));
        GList* found = secret_password_searchv_sync(schema(), attrs, flags, nullptr, &error);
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
            SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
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
    });
}

// Stores the item: the Secret Service replaces an item with the same attributes (the query's
// and the account) in one step, so the old secret stays until the new one is in.
Status SecretServiceKeychain::store(const KeychainItem& item) {
    return offTheMainThread<Status>([&]() -> Status {
        GHashTable* attrs = attributesFor(item.query);
        if (item.account) g_hash_table_insert(attrs, g_strdup("account"), g_strdup(item.account->c_str()));
        const std::string label =
            "Folivo: " + (item.query.itemClass == ItemClass::InternetPassword ? item.query.server : item.query.service);
        const core::Data data = item.data.value_or(core::Data{});
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                              static_cast<gssize>(data.size()), "application/octet-stream");
        GError* error = nullptr;
        const gboolean ok = secret_password_storev_binary_sync(schema(), attrs, collection_.c_str(), label.c_str(),
                                                               value, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attrs);
        if (!ok) {
            logError("store", error);
            return IOError;
        }
        return Success;
    });
}

Status SecretServiceKeychain::add(const KeychainItem& item) {
    KeychainItem existing;
    const Status found = copyMatching(item.query, false, existing);
    if (found == Success) return DuplicateItem;
    if (found != ItemNotFound) return found;
    return store(item);
}

Status SecretServiceKeychain::update(const KeychainQuery& query, const std::optional<std::string>& account,
                                     const std::optional<core::Data>& data) {
    return offTheMainThread<Status>([&]() -> Status {
        KeychainItem item;
        const Status found = copyMatching(query, true, item);
        if (found != Success) return found;
        const std::optional<std::string> oldAccount = item.account;
        if (account) item.account = account;
        if (data) item.data = data;
        // Stored over the old item first: a store that fails (a locked keyring, a dismissed
        // prompt) leaves the stored password as it was.
        const Status stored = store(item);
        if (stored != Success) return stored;
        if (oldAccount == item.account) return Success;  // the store replaced it
        // Under another account the old item is one of its own: only it goes, now.
        GHashTable* attrs = attributesFor(query);
        if (oldAccount) g_hash_table_insert(attrs, g_strdup("account"), g_strdup(oldAccount->c_str()));
        GError* error = nullptr;
        GList* old = secret_password_searchv_sync(schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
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
            if (!secret_item_delete_sync(entry, nullptr, &error)) logError("remove the replaced item", error);
        }
        g_list_free_full(old, g_object_unref);
        return Success;
    });
}

Status SecretServiceKeychain::remove(const KeychainQuery& query) {
    return offTheMainThread<Status>([&]() -> Status {
        GHashTable* attrs = attributesFor(query);
        GError* error = nullptr;
        const gboolean removed = secret_password_clearv_sync(schema(), attrs, nullptr, &error);
        g_hash_table_unref(attrs);
        if (error) {
            logError("remove", error);
            return IOError;
        }
        return removed ? Success : ItemNotFound;
    });
}

}  // namespace sec
