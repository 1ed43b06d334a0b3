#include "libvlc.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace libvlc {

namespace {

struct Binding {
    std::mutex m;
    TVLCApi api;
    void* core = nullptr;
    void* vlc = nullptr;
    bool loaded = false;
    bool incomplete = false;
    bool systemFallback = true;
    QStringList args;
    libvlc_instance_t* instance = nullptr;
    // libVLC unloads its plug-ins when its last instance is released and loads them afresh with
    // the next one. Its tag-reading plug-in leaves file type resolvers in TagLib's process-wide
    // list that live in the plug-in: once it is unloaded, the list points into unmapped memory,
    // and the plug-in's next load (which walks that list) or any other reader of it crashes. So
    // the first instance made comes with this one, which lives until the end of the run and
    // keeps the plug-ins loaded however the others come and go (a probe thread's own instance).
    libvlc_instance_t* keeper = nullptr;

    ~Binding() {
        // The end of the run: the instances go; the library stays mapped (its threads are
        // gone with the instances, and unmapping a library at exit gains nothing).
        if (instance && api.libvlc_release) api.libvlc_release(instance);
        if (keeper && api.libvlc_release) api.libvlc_release(keeper);
        instance = keeper = nullptr;
    }
};

Binding& binding() {
    static Binding b;
    return b;
}

QString withDelimiter(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
    return folder + u'/';
}

void* openLibrary(const QString& path) {
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
}

// Under the binding's lock.
bool loadLocked(Binding& b, const QString& AFolder) {
    if (b.loaded) return !b.incomplete;
    const QString folder = withDelimiter(AFolder);
    const QString vlcName = QStringLiteral("libvlc.so.5"), coreName = QStringLiteral("libvlccore.so.9");
    void* core = nullptr;
    void* vlc = nullptr;
    if (!folder.isEmpty() && QFileInfo(folder + vlcName).isFile()) {
        // The plug-in folder's own copy; its core library first, so that the video library
        // finds it already loaded.
        if (QFileInfo(folder + coreName).isFile()) {
            core = openLibrary(folder + coreName);
            if (!core) return false;
        }
        vlc = openLibrary(folder + vlcName);
    } else if (b.systemFallback) {
        core = openLibrary(coreName);
        if (!core) return false;
        vlc = openLibrary(vlcName);
    }
    if (!vlc) {
        if (core) dlclose(core);
        return false;
    }
    b.core = core;
    b.vlc = vlc;
    TVLCApi api;
#define CV_VLC_RESOLVE(name)                                                                                           \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(vlc, #name));                                                \
    if (!api.name) b.incomplete = true;
    CV_VLC_ENTRY_POINTS(CV_VLC_RESOLVE)
#undef CV_VLC_RESOLVE
    b.api = api;
    b.loaded = true;
    return !b.incomplete;
}

libvlc_instance_t* newInstanceLocked(Binding& b) {
    if (!b.loaded || b.incomplete || !b.api.libvlc_new) return nullptr;
    std::vector<QByteArray> bytes;
    std::vector<const char*> argv;
    for (const QString& a : b.args) bytes.push_back(a.toUtf8());
    for (const QByteArray& a : bytes) argv.push_back(a.constData());
    const int argc = int(argv.size());
    if (!b.keeper) b.keeper = b.api.libvlc_new(argc, argv.empty() ? nullptr : argv.data());
    return b.api.libvlc_new(argc, argv.empty() ? nullptr : argv.data());
}

} // namespace

const TVLCApi& Api() { return binding().api; }

bool LoadVLC(const QString& AFolder) {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    return loadLocked(b, AFolder);
}

bool IsIncomplete() {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    return b.incomplete;
}

void SetSystemFallback(bool AOn) {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    b.systemFallback = AOn;
}

libvlc_instance_t* Instance(const QString& AFolder, int& AError) {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    AError = 0;
    if (b.instance) return b.instance;
    if (!loadLocked(b, AFolder)) {
        AError = 4001;
        return nullptr;
    }
    b.instance = newInstanceLocked(b);
    if (!b.instance) AError = 4002;
    return b.instance;
}

libvlc_instance_t* NewInstance() {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    return newInstanceLocked(b);
}

void SetInstanceArgs(const QStringList& AArgs) {
    Binding& b = binding();
    std::lock_guard lock(b.m);
    b.args = AArgs;
}

void ReleaseInstance() {
    Binding& b = binding();
    libvlc_instance_t* inst = nullptr;
    {
        std::lock_guard lock(b.m);
        inst = b.instance;
        b.instance = nullptr;
    }
    if (inst && b.api.libvlc_release) b.api.libvlc_release(inst);
}

} // namespace libvlc
