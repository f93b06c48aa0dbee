// GIO's resolver, wrapped so that a ".local" name the system resolver cannot answer (a
// machine without mDNS in its name service) is asked of the avahi daemon. Everything else,
// and every synchronous lookup, goes to the wrapped resolver unchanged.
#include <gio/gio.h>

#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/net/AvahiNetServiceBackend.h"
#include "platform/net/NetService.h"

namespace {

// The parent instance must stay the first member, because the code casts the GObject pointer
// straight to this struct and back.
struct FolivoLocalResolver {
    GResolver parent;
    GResolver* inner;
};
struct FolivoLocalResolverClass {
    GResolverClass parent_class;
};

GType folivo_local_resolver_get_type();
// Generates the type registration and folivo_local_resolver_parent_class, and binds the _init and
// _class_init functions below by their names.
G_DEFINE_TYPE(FolivoLocalResolver, folivo_local_resolver, G_TYPE_RESOLVER)

GResolver* innerOf(GResolver* r) { return reinterpret_cast<FolivoLocalResolver*>(r)->inner; }

// Takes the host by value so it can drop one trailing dot and lower the case in place. At least
// one character must precede the suffix: "Printer.Local." becomes "printer.local" and passes,
// while ".local" with its 6 characters does not.
bool isLocalName(std::string host) {
    if (!host.empty() && host.back() == '.') host.pop_back();
    for (auto& c : host) c = g_ascii_tolower(c);
    return host.size() > 6 && core::hasSuffix(host, ".local");
}

// State of one asynchronous lookup, owned by its GTask as task data. Freeing the task therefore
// frees the saved error and stops an avahi lookup that still runs.
struct Lookup {
    std::string host;
    GResolverNameLookupFlags flags;
    // Set only when the system resolver failed a ".local" name; it becomes the caller's error if
    // avahi finds nothing either.
    GError* systemError = nullptr;
    std::unique_ptr<net::NetServiceOperation> avahi;
    ~Lookup() {
        if (systemError) g_error_free(systemError);
    }
};

// Ends the task with avahi's answer. Text that does not parse as an address is skipped, and the
// order of the rest is kept. If nothing remains, the caller sees the system resolver's own
// failure, so systemError must be set before this runs.
void returnAddresses(GTask* task, const std::vector<std::string>& addresses) {
    auto* lookup = static_cast<Lookup*>(g_task_get_task_data(task));
    GList* list = nullptr;
    for (const auto& text : addresses)
        if (GInetAddress* a = g_inet_address_new_from_string(text.c_str())) list = g_list_append(list, a);
    if (list)
        g_task_return_pointer(task, list, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    else
        g_task_return_error(task, g_error_copy(lookup->systemError));
}

// Completion of the wrapped resolver's lookup. It holds the task reference made in
// lookupWithFlagsAsync and must give it up on each path: at once when the system's answer stands,
// or after avahi's answer when the name is asked there.
void systemAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    auto* lookup = static_cast<Lookup*>(g_task_get_task_data(task));
    GError* error = nullptr;
    GList* list = g_resolver_lookup_by_name_with_flags_finish(G_RESOLVER(source), result, &error);
    if (list) {
        g_task_return_pointer(task, list, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
        g_object_unref(task);
        return;
    }
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // The system's error is final for a cancelled lookup, for a name outside ".local", and off the
    // main thread, where the avahi backend may not be used. The task takes over the error here, so
    // it is not freed.
    if (cancelled || !isLocalName(lookup->host) || !core::isMainThread()) {
        g_task_return_error(task, error);
        g_object_unref(task);
        return;
    }
    // From here the Lookup owns the error and frees it in its destructor.
    lookup->systemError = error;
    // Avahi is asked for one address family: IPv6 only when the flags demand it, so a lookup with
    // default flags asks with ipv6 false.
    const bool ipv6 = (lookup->flags & G_RESOLVER_NAME_LOOKUP_FLAGS_IPV6_ONLY) != 0;
    // The task holds the lookup, which holds the avahi operation; the answer ends both.
    lookup->avahi = net::AvahiNetServiceBackend::shared().resolveHostName(
        lookup->host, ipv6, [task](std::vector<std::string> addresses) {
            returnAddresses(task, addresses);
            // The unref waits for an idle turn of the main loop. Dropping the last reference here
            // would delete the Lookup, and with it the avahi operation and this very lambda, while
            // the operation is still calling it.
            g_idle_add(
                [](gpointer t) -> gboolean {
                    g_object_unref(t);
                    return G_SOURCE_REMOVE;
                },
                task);
        });
}

void lookupWithFlagsAsync(GResolver* resolver, const gchar* host, GResolverNameLookupFlags flags,
                          GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    // The host is copied into the Lookup because it is needed again in systemAnswered, after the
    // caller's string may be gone.
    g_task_set_task_data(task, new Lookup{host, flags}, [](gpointer p) { delete static_cast<Lookup*>(p); });
    // The task travels as user data; its reference is now systemAnswered's to release.
    g_resolver_lookup_by_name_with_flags_async(innerOf(resolver), host, flags, cancellable, &systemAnswered, task);
}

// Serves both the plain and the flags variant, as both start the same kind of GTask. The caller
// receives the list and must free it.
GList* lookupWithFlagsFinish(GResolver*, GAsyncResult* result, GError** error) {
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

void lookupAsync(GResolver* resolver, const gchar* host, GCancellable* cancellable, GAsyncReadyCallback callback,
                 gpointer data) {
    lookupWithFlagsAsync(resolver, host, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, cancellable, callback, data);
}

// The wrapped resolver is filled in by installLocalNameResolver after construction; until then it
// is null.
void folivo_local_resolver_init(FolivoLocalResolver* self) { self->inner = nullptr; }

void folivo_local_resolver_finalize(GObject* object) {
    auto* self = reinterpret_cast<FolivoLocalResolver*>(object);
    // Releases the reference taken over at installation; a null inner is accepted.
    g_clear_object(&self->inner);
    G_OBJECT_CLASS(folivo_local_resolver_parent_class)->finalize(object);
}

// Fills GResolver's method table. Only the asynchronous name lookups run through our own task; the
// other entries forward to the wrapped resolver or refuse. An async entry and its finish entry
// must be changed as a pair, since finish has to understand the result object that async produced.
void folivo_local_resolver_class_init(FolivoLocalResolverClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = folivo_local_resolver_finalize;
    GResolverClass* r = G_RESOLVER_CLASS(klass);
    r->lookup_by_name = [](GResolver* self, const gchar* host, GCancellable* c, GError** e) {
        return g_resolver_lookup_by_name(innerOf(self), host, c, e);
    };
    r->lookup_by_name_with_flags = [](GResolver* self, const gchar* host, GResolverNameLookupFlags f, GCancellable* c,
                                      GError** e) {
        return g_resolver_lookup_by_name_with_flags(innerOf(self), host, f, c, e);
    };
    r->lookup_by_name_async = lookupAsync;
    r->lookup_by_name_finish = lookupWithFlagsFinish;
    r->lookup_by_name_with_flags_async = lookupWithFlagsAsync;
    r->lookup_by_name_with_flags_finish = lookupWithFlagsFinish;
    // Reverse and record lookups are the wrapped resolver's own: its task answers them.
    r->lookup_by_address = [](GResolver* self, GInetAddress* a, GCancellable* c, GError** e) {
        return g_resolver_lookup_by_address(innerOf(self), a, c, e);
    };
    r->lookup_by_address_async = [](GResolver* self, GInetAddress* a, GCancellable* c, GAsyncReadyCallback cb,
                                    gpointer d) { g_resolver_lookup_by_address_async(innerOf(self), a, c, cb, d); };
    // The result was created by the wrapped resolver, so only that resolver can finish it.
    r->lookup_by_address_finish = [](GResolver* self, GAsyncResult* res, GError** e) {
        return g_resolver_lookup_by_address_finish(innerOf(self), res, e);
    };
    r->lookup_records = [](GResolver* self, const gchar* name, GResolverRecordType t, GCancellable* c, GError** e) {
        return g_resolver_lookup_records(innerOf(self), name, t, c, e);
    };
    r->lookup_records_async = [](GResolver* self, const gchar* name, GResolverRecordType t, GCancellable* c,
                                 GAsyncReadyCallback cb,
                                 gpointer d) { g_resolver_lookup_records_async(innerOf(self), name, t, c, cb, d); };
    r->lookup_records_finish = [](GResolver* self, GAsyncResult* res, GError** e) {
        return g_resolver_lookup_records_finish(innerOf(self), res, e);
    };
    // Nothing of ours looks services up by SRV record.
    r->lookup_service = [](GResolver*, const gchar*, GCancellable*, GError** e) -> GList* {
        g_set_error_literal(e, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Service lookups are not supported.");
        return nullptr;
    };
    r->lookup_service_async = [](GResolver* self, const gchar*, GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        GTask* task = g_task_new(self, c, cb, d);
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Service lookups are not supported.");
        // The task keeps itself alive until its callback has run, so our reference can go at once.
        g_object_unref(task);
    };
    r->lookup_service_finish = [](GResolver*, GAsyncResult* res, GError** e) {
        return static_cast<GList*>(g_task_propagate_pointer(G_TASK(res), e));
    };
}

}  // namespace

namespace net {

// Puts the wrapper in front of GIO's default resolver. The flag keeps a second call from wrapping
// the wrapper.
void installLocalNameResolver() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Fetched before the default is replaced; afterwards this call would return the wrapper
    // itself, and lookups would forward to themselves.
    GResolver* inner = g_resolver_get_default();
    auto* resolver = static_cast<FolivoLocalResolver*>(g_object_new(folivo_local_resolver_get_type(), nullptr));
    resolver->inner = inner;  // takes the reference g_resolver_get_default gave
    g_resolver_set_default(G_RESOLVER(resolver));
    // g_resolver_set_default holds its own reference, so the one from g_object_new is dropped.
    g_object_unref(resolver);
}

}  // namespace net
