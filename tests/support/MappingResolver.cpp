#include "MappingResolver.h"

#include <gio/gio.h>

#include <algorithm>

namespace {

// The parent instance has to come first, because GObject casts between the two by address. GObject
// hands out zeroed memory and runs no C++ constructor, so names is a pointer, made in init and
// deleted in finalize.
struct TestMappingResolver {
    GResolver parent;
    GResolver* inner;
    std::vector<std::string>* names;
    int answered;
};
struct TestMappingResolverClass {
    GResolverClass parent_class;
};

GType test_mapping_resolver_get_type();
G_DEFINE_TYPE(TestMappingResolver, test_mapping_resolver, G_TYPE_RESOLVER)

TestMappingResolver* self(GResolver* r) { return reinterpret_cast<TestMappingResolver*>(r); }

// One trailing dot is dropped, so "host.local." matches "host.local". Otherwise the comparison is
// exact, case included, and a null host counts as an empty name.
bool mapped(GResolver* r, const char* host) {
    std::string name = host ? host : "";
    if (!name.empty() && name.back() == '.') name.pop_back();
    const auto& names = *self(r)->names;
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An IPv4 address cannot serve an IPv6-only request, so that case yields the empty list, which
// lookupWithFlags turns into an error.
GList* loopback(GResolverNameLookupFlags flags) {
    if (flags & G_RESOLVER_NAME_LOOKUP_FLAGS_IPV6_ONLY) return nullptr;
    return g_list_append(nullptr, g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
}

GList* lookupWithFlags(GResolver* r, const char* host, GResolverNameLookupFlags flags, GCancellable* cancellable,
                       GError** error) {
    if (!mapped(r, host))
        return g_resolver_lookup_by_name_with_flags(self(r)->inner, host, flags, cancellable, error);
    // Counted before the address family is looked at, so an IPv6-only lookup that fails counts
    // too.
    ++self(r)->answered;
    GList* list = loopback(flags);
    if (!list) g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no IPv6 address for %s", host);
    return list;
}

GList* lookup(GResolver* r, const char* host, GCancellable* cancellable, GError** error) {
    return lookupWithFlags(r, host, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, cancellable, error);
}

// data carries the task reference that lookupWithFlagsAsync handed over, released here. The task
// takes ownership of the list or the error.
void innerAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* error = nullptr;
    GList* list = g_resolver_lookup_by_name_with_flags_finish(G_RESOLVER(source), result, &error);
    if (list)
        g_task_return_pointer(task, list, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

void lookupWithFlagsAsync(GResolver* r, const char* host, GResolverNameLookupFlags flags, GCancellable* cancellable,
                          GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(r, cancellable, callback, data);
    if (!mapped(r, host)) {
        g_resolver_lookup_by_name_with_flags_async(self(r)->inner, host, flags, cancellable, innerAnswered, task);
        return;
    }
    // A mapped name needs no waiting, so the blocking version runs in place; GTask still delivers
    // the callback from the main context, not from within this call.
    GError* error = nullptr;
    GList* list = lookupWithFlags(r, host, flags, cancellable, &error);
    if (list)
        g_task_return_pointer(task, list, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

void lookupAsync(GResolver* r, const char* host, GCancellable* cancellable, GAsyncReadyCallback callback,
                 gpointer data) {
    lookupWithFlagsAsync(r, host, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, cancellable, callback, data);
}

// Serves both finish slots, since both asynchronous entries complete a GTask holding an address
// list. The list passes to the caller.
GList* lookupFinish(GResolver*, GAsyncResult* result, GError** error) {
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

void test_mapping_resolver_init(TestMappingResolver* r) {
    r->inner = nullptr;
    r->names = new std::vector<std::string>();
    r->answered = 0;
}

void test_mapping_resolver_finalize(GObject* object) {
    auto* r = reinterpret_cast<TestMappingResolver*>(object);
    if (r->inner) g_object_unref(r->inner);
    delete r->names;
    G_OBJECT_CLASS(test_mapping_resolver_parent_class)->finalize(object);
}

gchar* reverseLookup(GResolver* r, GInetAddress* address, GCancellable* cancellable, GError** error) {
    return g_resolver_lookup_by_address(self(r)->inner, address, cancellable, error);
}

void test_mapping_resolver_class_init(TestMappingResolverClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = test_mapping_resolver_finalize;
    GResolverClass* resolver = G_RESOLVER_CLASS(klass);
    resolver->lookup_by_name = lookup;
    resolver->lookup_by_name_async = lookupAsync;
    resolver->lookup_by_name_finish = lookupFinish;
    resolver->lookup_by_name_with_flags = lookupWithFlags;
    resolver->lookup_by_name_with_flags_async = lookupWithFlagsAsync;
    resolver->lookup_by_name_with_flags_finish = lookupFinish;
    resolver->lookup_by_address = reverseLookup;
}

}  // namespace

namespace testsupport {

MappingResolver::MappingResolver(std::vector<std::string> loopbackNames) {
    previous_ = g_resolver_get_default();
    auto* r = static_cast<TestMappingResolver*>(g_object_new(test_mapping_resolver_get_type(), nullptr));
    // previous_ already owns the reference from g_resolver_get_default; inner needs a second one,
    // which finalize drops.
    r->inner = G_RESOLVER(g_object_ref(previous_));
    *r->names = std::move(loopbackNames);
    mine_ = G_RESOLVER(r);
    g_resolver_set_default(mine_);
}

MappingResolver::~MappingResolver() {
    // The default is put back before the references go, so new default lookups no longer reach
    // this resolver.
    g_resolver_set_default(previous_);
    g_object_unref(previous_);
    g_object_unref(mine_);
}

int MappingResolver::answered() const { return self(mine_)->answered; }

}  // namespace testsupport
