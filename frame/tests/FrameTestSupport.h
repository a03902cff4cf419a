// A fresh registry, runtime folder and application data for each test of the frame.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/tests/TempFolder.h"

// Gives each test a temporary folder of its own and points the registry, runtime and XDG variables
// into it. This has to happen before host calls that read them, so a derived SetUp calls this one
// first.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    registry_ = folder_.Native("registry.sqlite3");
    setenv("PENWICK_REGISTRY", registry_.c_str(), 1);
    setenv("PENWICK_RUNTIME_DIR", folder_.Native().c_str(), 1);
    setenv("XDG_DATA_HOME", folder_.Native().c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.Native().c_str(), 1);
    documents_ = folder_.Native("Documents");
    setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    unsetenv("PENWICK_STORAGE_CARD");
  }
  TempFolder folder_;
  std::string registry_;
  std::string documents_;
};
