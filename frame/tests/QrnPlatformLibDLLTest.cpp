// The platform library loader: from the program folder, its factory, and freed again.
#include "frame/QrnPlatformLibDLL.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/IQrnClassFactory.h"
#include "common/IQrnFileStream.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"

namespace {

// Takes the library loader through its life: asked before loading, loaded from the program folder,
// asked for the factory, unloaded and asked again. While no library is loaded, GetClassFactory
// answers 0 and leaves the out-parameter alone, so a caller has to look at the pointer and not
// only at the result.
TEST(QrnPlatformLibDLLTest, LoadsFromTheProgramFolderAndHandsOutTheFactory) {
  UseBuildProgramFolder();
  QrnPlatformLibDLL loader;
  IQrnClassFactory* factory = nullptr;
  EXPECT_EQ(loader.GetClassFactory(&factory), 0u);  // nothing loaded yet
  EXPECT_EQ(factory, nullptr);
  ASSERT_TRUE(loader.Load());
  ASSERT_EQ(loader.GetClassFactory(&factory), 0u);
  ASSERT_NE(factory, nullptr);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(kClassFileStream, &object), 0u);
  ASSERT_NE(object, nullptr);
  static_cast<IQrnFileStream*>(object)->Release();
  delete factory;
  // The library's own answer passes through: a null out-parameter.
  EXPECT_EQ(loader.GetClassFactory(nullptr), 0x7370004u);
  // The stream and the factory are gone by now, as they have to be: code of the library can't be
  // called once it is unloaded.
  loader.Unload();
  // A made-up address that is never followed; finding it unchanged shows that not even a null was
  // written.
  factory = reinterpret_cast<IQrnClassFactory*>(0x1234);
  EXPECT_EQ(loader.GetClassFactory(&factory), 0u);
  EXPECT_EQ(factory, reinterpret_cast<IQrnClassFactory*>(0x1234));
  loader.Unload();  // nothing to do
}

TEST(QrnPlatformLibDLLTest, AFolderWithoutTheLibraryLoadsNothing) {
  UseBuildProgramFolder();
  std::string saved = getenv("PENWICK_PROGRAM_DIR");
  TempFolder empty;
  ASSERT_TRUE(empty.Ok());
  setenv("PENWICK_PROGRAM_DIR", empty.Native().c_str(), 1);
  QrnPlatformLibDLL loader;
  bool loaded = loader.Load();
  // Put back as soon as Load has run, so that later tests find the library again.
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
  EXPECT_FALSE(loaded);
  IQrnClassFactory* factory = nullptr;
  EXPECT_EQ(loader.GetClassFactory(&factory), 0u);
  EXPECT_EQ(factory, nullptr);
}

}  // namespace
