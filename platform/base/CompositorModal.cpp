#include "CompositorModal.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstdint>

#include <dlfcn.h>

namespace {

// The Wayland client library as Qt's Wayland plugin has loaded it: its objects are opaque
// here, and its tables of requests and events are laid out as wayland-util.h lays them out.
struct Proxy;
struct Queue;
struct Interface;
struct Message {
    const char* name;
    const char* signature;
    const Interface** types;
};
struct Interface {
    const char* name;
    int version;
    int methodCount;
    const Message* methods;
    int eventCount;
    const Message* events;
};

// GNOME's gtk_shell1 and gtk_surface1, as far as they are used here: up to version 4, whose
// gtk_surface1 has a request that ends it. The calls are numbered by their place in these
// tables.
extern const Interface kGtkSurface;
const Interface* const kNoTypes[6] = {};
const Interface* kGetSurfaceTypes[2] = {&kGtkSurface, nullptr}; // the wl_surface, once looked up
const Interface* const kBellTypes[1] = {&kGtkSurface};
const Message kShellRequests[] = {{"get_gtk_surface", "no", kGetSurfaceTypes},
                                  {"set_startup_id", "?s", const_cast<const Interface**>(kNoTypes)},
                                  {"system_bell", "?o", const_cast<const Interface**>(kBellTypes)},
                                  {"notify_launch", "3s", const_cast<const Interface**>(kNoTypes)}};
const Message kShellEvents[] = {{"capabilities", "u", const_cast<const Interface**>(kNoTypes)}};
const Interface kGtkShell = {"gtk_shell1", 4, 4, kShellRequests, 1, kShellEvents};
constexpr std::uint32_t kGetGtkSurface = 0;
const Message kSurfaceRequests[] = {{"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const Interface**>(kNoTypes)},
                                    {"set_modal", "", const_cast<const Interface**>(kNoTypes)},
                                    {"unset_modal", "", const_cast<const Interface**>(kNoTypes)},
                                    {"present", "3u", const_cast<const Interface**>(kNoTypes)},
                                    {"request_focus", "3?s", const_cast<const Interface**>(kNoTypes)},
                                    {"release", "4", const_cast<const Interface**>(kNoTypes)}};
const Message kSurfaceEvents[] = {{"configure", "a", const_cast<const Interface**>(kNoTypes)},
                                  {"configure_edges", "2a", const_cast<const Interface**>(kNoTypes)}};
const Interface kGtkSurface = {"gtk_surface1", 4, 6, kSurfaceRequests, 2, kSurfaceEvents};
constexpr std::uint32_t kSetModal = 1, kRelease = 5, kReleaseSince = 4;

// wl_display.get_registry and wl_registry.bind.
constexpr std::uint32_t kGetRegistry = 1, kBind = 0;
// A request that ends the object it is sent to.
constexpr std::uint32_t kMarshalDestroy = 1;

class WaylandClient {
public:
    static WaylandClient& Instance()
    {
        static WaylandClient client;
        return client;
    }

    // The proxy of gtk_shell1, bound on a queue of its own; none where it is not offered.
    Proxy* Shell(Proxy* display)
    {
        if (!loaded_)
            return nullptr;
        if (!looked_) {
            looked_ = true;
            Look(display);
        }
        if (queue_)
            dispatchPending_(display, queue_);
        return shell_;
    }

    // The gtk_surface1 of a wl_surface, marked modal; the request reaches the compositor at once.
    Proxy* MarkModal(Proxy* display, Proxy* surface)
    {
        Proxy* shell = Shell(display);
        if (!shell || !surface)
            return nullptr;
        Proxy* gtk = marshal_(shell, kGetGtkSurface, &kGtkSurface, getVersion_(shell), 0, nullptr, surface);
        if (gtk)
            marshal_(gtk, kSetModal, nullptr, getVersion_(gtk), 0);
        flush_(display);
        return gtk;
    }

    void Release(Proxy* display, Proxy* gtk)
    {
        if (getVersion_(gtk) >= kReleaseSince)
            marshal_(gtk, kRelease, nullptr, getVersion_(gtk), kMarshalDestroy);
        else
            destroy_(gtk);
        flush_(display);
    }

private:
    WaylandClient()
    {
        // Only the library Qt's Wayland plugin uses: loaded already, or this is no Wayland client.
        void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return;
        marshal_ = reinterpret_cast<decltype(marshal_)>(dlsym(library, "wl_proxy_marshal_flags"));
        getVersion_ = reinterpret_cast<decltype(getVersion_)>(dlsym(library, "wl_proxy_get_version"));
        addListener_ = reinterpret_cast<decltype(addListener_)>(dlsym(library, "wl_proxy_add_listener"));
        destroy_ = reinterpret_cast<decltype(destroy_)>(dlsym(library, "wl_proxy_destroy"));
        createWrapper_ = reinterpret_cast<decltype(createWrapper_)>(dlsym(library, "wl_proxy_create_wrapper"));
        destroyWrapper_ = reinterpret_cast<decltype(destroyWrapper_)>(dlsym(library, "wl_proxy_wrapper_destroy"));
        setQueue_ = reinterpret_cast<decltype(setQueue_)>(dlsym(library, "wl_proxy_set_queue"));
        createQueue_ = reinterpret_cast<decltype(createQueue_)>(dlsym(library, "wl_display_create_queue"));
        roundtrip_ = reinterpret_cast<decltype(roundtrip_)>(dlsym(library, "wl_display_roundtrip_queue"));
        dispatchPending_ =
            reinterpret_cast<decltype(dispatchPending_)>(dlsym(library, "wl_display_dispatch_queue_pending"));
        flush_ = reinterpret_cast<decltype(flush_)>(dlsym(library, "wl_display_flush"));
        registry_ = static_cast<const Interface*>(dlsym(library, "wl_registry_interface"));
        kGetSurfaceTypes[1] = static_cast<const Interface*>(dlsym(library, "wl_surface_interface"));
        loaded_ = marshal_ && getVersion_ && addListener_ && destroy_ && createWrapper_ && destroyWrapper_ && setQueue_
               && createQueue_ && roundtrip_ && dispatchPending_ && flush_ && registry_ && kGetSurfaceTypes[1];
    }

    struct Found {
        std::uint32_t name = 0, version = 0;
    };
    struct RegistryListener {
        void (*global)(void* data, Proxy* registry, std::uint32_t name, const char* interface, std::uint32_t version);
        void (*globalRemove)(void* data, Proxy* registry, std::uint32_t name);
    };
    static void Global(void* data, Proxy*, std::uint32_t name, const char* interface, std::uint32_t version)
    {
        if (qstrcmp(interface, kGtkShell.name) == 0)
            *static_cast<Found*>(data) = {name, version};
    }
    static void GlobalRemoved(void*, Proxy*, std::uint32_t) {}

    // Asks the compositor for its globals, on a queue of this code's own, so that nothing of
    // Qt's own traffic is dispatched here.
    void Look(Proxy* display)
    {
        queue_ = createQueue_(display);
        Proxy* wrapper = queue_ ? static_cast<Proxy*>(createWrapper_(display)) : nullptr;
        if (!wrapper)
            return;
        setQueue_(wrapper, queue_);
        Proxy* registry = marshal_(wrapper, kGetRegistry, registry_, getVersion_(wrapper), 0, nullptr);
        destroyWrapper_(wrapper);
        if (!registry)
            return;
        static const RegistryListener listener{&Global, &GlobalRemoved};
        Found found;
        addListener_(registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&listener)), &found);
        roundtrip_(display, queue_);
        if (found.name != 0) {
            const std::uint32_t version = std::min<std::uint32_t>(found.version, kGtkShell.version);
            shell_ = marshal_(registry, kBind, &kGtkShell, version, 0, found.name, kGtkShell.name, version, nullptr);
        }
        // The globals are not watched further: the one looked for stays while the compositor runs.
        destroy_(registry);
    }

    Proxy* (*marshal_)(Proxy*, std::uint32_t, const Interface*, std::uint32_t, std::uint32_t, ...) = nullptr;
    std::uint32_t (*getVersion_)(Proxy*) = nullptr;
    int (*addListener_)(Proxy*, void (**)(void), void*) = nullptr;
    void (*destroy_)(Proxy*) = nullptr;
    void* (*createWrapper_)(void*) = nullptr;
    void (*destroyWrapper_)(void*) = nullptr;
    void (*setQueue_)(Proxy*, Queue*) = nullptr;
    Queue* (*createQueue_)(Proxy*) = nullptr;
    int (*roundtrip_)(Proxy*, Queue*) = nullptr;
    int (*dispatchPending_)(Proxy*, Queue*) = nullptr;
    int (*flush_)(Proxy*) = nullptr;
    const Interface* registry_ = nullptr;
    bool loaded_ = false, looked_ = false;
    Queue* queue_ = nullptr;
    Proxy* shell_ = nullptr;
};

// Marks the dialog modal once Qt has made it a toplevel on the compositor's side, which it
// does when the dialog is shown, and before its first frame, which the compositor places: at
// the first expose, which that frame answers. A dialog is shown once. Its window is looked up
// when it shows, not made earlier: asking a widget with a parent for its native window makes
// every child of that parent native as well, and the main window's menu bar and panel then
// become surfaces of their own, which Qt 6.8 draws below a second caption.
class ModalMark : public QObject {
public:
    ModalMark(QWidget& dialog, Proxy* display) : QObject(&dialog), dialog_(&dialog), display_(display)
    {
        dialog.installEventFilter(this);
    }
    ~ModalMark() override
    {
        if (gtk_)
            WaylandClient::Instance().Release(display_, gtk_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!window_ && watched == dialog_ && event->type() == QEvent::Show) {
            window_ = dialog_->windowHandle();
            if (window_)
                window_->installEventFilter(this);
        } else if (!marked_ && window_ && watched == window_ && event->type() == QEvent::Expose
                   && window_->isVisible()) {
            marked_ = true;
            gtk_ = WaylandClient::Instance().MarkModal(display_, Surface());
        }
        return false;
    }

private:
    Proxy* Surface() const
    {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        return native ? static_cast<Proxy*>(native->nativeResourceForWindow("surface", window_)) : nullptr;
    }

    QPointer<QWidget> dialog_;
    QPointer<QWindow> window_;
    Proxy* display_;
    Proxy* gtk_ = nullptr;
    bool marked_ = false;
};

} // namespace

void TellCompositorModal(QWidget& dialog)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<Proxy*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return;
    new ModalMark(dialog, display);
}
