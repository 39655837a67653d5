// The component stays loadable by a host that knows nothing but its exported names.
#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(LibraryLoadTest, HostResolvesTheExportedFunctions)
{
    void* library = dlopen(ORVEX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"_Z11SetUserInfov", "_Z8FullDateRK5QDate", "_Z14FileSizeStringRK8QVariantb"})
        EXPECT_NE(dlsym(library, name), nullptr) << name << ": " << dlerror();
    EXPECT_EQ(dlsym(library, "_ZN12_GLOBAL__N_19sizeTextEx"), nullptr) << "internal helpers stay hidden";
    dlclose(library);
}
