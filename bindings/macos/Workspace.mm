// The workspace onto AppKit's NSWorkspace, NSRunningApplication, NSImage and NSBitmapImageRep,
// and Foundation's NSJSONSerialization and NSData.
// Calls: +[NSWorkspace sharedWorkspace], frontmostApplication, runningApplications,
// localizedName, bundleIdentifier, activationPolicy, icon, TIFFRepresentation,
// +[NSBitmapImageRep imageRepWithData:], representationUsingType:properties:,
// +[NSJSONSerialization dataWithJSONObject:options:error:], writeToFile:atomically:,
// pthread_main_np, CFRunLoopRunInMode(kCFRunLoopDefaultMode).
// Ownership: the applications of the last query are held by the calling thread until its next
// query or its end (each seam operation drains its own pool, and an application must outlive the
// operation that found it); an icon and a bitmap are retained across their handles and released
// with them; data objects live for the operation only.
// Freshness: NSRunningApplication's properties and the workspace's lists change only when the
// main run loop runs in a common mode (NSRunningApplication's overview), so a query on the main
// thread first turns that run loop once in the default mode without waiting. Another thread gets
// what the main run loop last took in; the host keeps it fresh by running its main run loop.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <pthread.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Application;
using platform::Bitmap;
using platform::Bytes;
using platform::Image;

NSRunningApplication* applicationOf(const Application* application) {
    return (__bridge NSRunningApplication*)static_cast<const void*>(application);
}

const Application* handleOf(NSRunningApplication* application) {
    return static_cast<const Application*>((__bridge const void*)application);
}

// The applications that this thread's last query handed out. A C++ object, so that ARC's strong
// reference may live in thread storage.
struct HeldApplications {
    NSArray<NSRunningApplication*>* applications;
};

// Keeps the applications alive for the calling thread, ending those it held before.
void holdForThisThread(NSArray<NSRunningApplication*>* applications) {
    thread_local HeldApplications held;
    held.applications = applications;
}

// Lets the main run loop take in the workspace's pending changes (launches, quits, activations),
// handling what is ready and returning at once.
void takeInWorkspaceChanges() {
    if (pthread_main_np() != 0) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
}

// The JSON value as Foundation objects, or nil where a string is not UTF-8 (the writer's error).
id foundationObject(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            NSMutableDictionary* dictionary = [NSMutableDictionary dictionary];
            for (const auto& [key, member] : value.items()) {
                NSString* name = stringFromUtf8(key);
                id object = foundationObject(member);
                if (name == nil || object == nil) {
                    return nil;
                }
                dictionary[name] = object;
            }
            return dictionary;
        }
        case nlohmann::json::value_t::array: {
            NSMutableArray* array = [NSMutableArray array];
            for (const nlohmann::json& element : value) {
                id object = foundationObject(element);
                if (object == nil) {
                    return nil;
                }
                [array addObject:object];
            }
            return array;
        }
        case nlohmann::json::value_t::string:
            return stringFromUtf8(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean:
            return [NSNumber numberWithBool:value.get<bool>()];
        case nlohmann::json::value_t::number_integer:
            return [NSNumber numberWithLongLong:value.get<long long>()];
        case nlohmann::json::value_t::number_unsigned:
            return [NSNumber numberWithUnsignedLongLong:value.get<unsigned long long>()];
        case nlohmann::json::value_t::number_float:
            return [NSNumber numberWithDouble:value.get<double>()];
        default:
            return [NSNull null];
    }
}

class MacWorkspace final : public platform::Workspace {
  public:
    const Application* frontmostApplication() override {
        return translatingExceptions([]() -> const Application* {
            takeInWorkspaceChanges();
            NSRunningApplication* application = [NSWorkspace sharedWorkspace].frontmostApplication;
            holdForThisThread(application != nil ? @[ application ] : nil);
            return handleOf(application);
        });
    }

    std::vector<const Application*> runningApplications() override {
        return translatingExceptions([] {
            takeInWorkspaceChanges();
            NSArray<NSRunningApplication*>* running =
                [NSWorkspace sharedWorkspace].runningApplications;
            holdForThisThread(running);
            std::vector<const Application*> applications;
            for (NSRunningApplication* application in running) {
                applications.push_back(handleOf(application));
            }
            return applications;
        });
    }

    std::optional<std::string> localizedName(const Application* application) override {
        return translatingExceptions(
            [&] { return utf8(applicationOf(application).localizedName); });
    }

    std::optional<std::string> bundleIdentifier(const Application* application) override {
        return translatingExceptions(
            [&] { return utf8(applicationOf(application).bundleIdentifier); });
    }

    int activationPolicy(const Application* application) override {
        return translatingExceptions(
            [&] { return static_cast<int>(applicationOf(application).activationPolicy); });
    }

    Image* copyIcon(const Application* application) override {
        return translatingExceptions([&] {
            return static_cast<Image*>((__bridge_retained void*)applicationOf(application).icon);
        });
    }

    void releaseImage(Image* image) noexcept override {
        if (image != nullptr) {
            inAutoreleasePool([&] { (void)(__bridge_transfer NSImage*)static_cast<void*>(image); });
        }
    }

    std::optional<Bytes> imageData(const Image* image) override {
        return translatingExceptions([&] {
            NSImage* icon = (__bridge NSImage*)static_cast<const void*>(image);
            return bytes(icon.TIFFRepresentation);
        });
    }

    Bitmap* createBitmap(const Bytes& imageData) override {
        return translatingExceptions([&] {
            NSBitmapImageRep* bitmap = [NSBitmapImageRep imageRepWithData:dataFromBytes(imageData)];
            return static_cast<Bitmap*>((__bridge_retained void*)bitmap);
        });
    }

    void releaseBitmap(Bitmap* bitmap) noexcept override {
        if (bitmap != nullptr) {
            inAutoreleasePool(
                [&] { (void)(__bridge_transfer NSBitmapImageRep*)static_cast<void*>(bitmap); });
        }
    }

    std::optional<Bytes> pngData(const Bitmap* bitmap) override {
        return translatingExceptions([&] {
            NSBitmapImageRep* rep = (__bridge NSBitmapImageRep*)static_cast<const void*>(bitmap);
            return bytes([rep representationUsingType:NSBitmapImageFileTypePNG properties:@{}]);
        });
    }

    std::optional<std::string> jsonText(const nlohmann::json& value) override {
        return translatingExceptions([&]() -> std::optional<std::string> {
            id object = foundationObject(value);
            if (object == nil || ![NSJSONSerialization isValidJSONObject:object]) {
                return std::nullopt;
            }
            NSError* error = nil;
            NSData* data = [NSJSONSerialization dataWithJSONObject:object options:0 error:&error];
            if (data == nil) {
                return std::nullopt;
            }
            return std::string(static_cast<const char*>(data.bytes), data.length);
        });
    }

    bool writeFileAtomically(const std::string& path, const Bytes& bytes) override {
        return translatingExceptions([&] {
            NSString* file = stringFromUtf8(path);
            return file != nil && [dataFromBytes(bytes) writeToFile:file atomically:YES];
        });
    }
};

}  // namespace

platform::Workspace& workspace() {
    static MacWorkspace service;
    return service;
}

}  // namespace tovra::macos
