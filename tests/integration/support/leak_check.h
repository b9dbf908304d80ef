// The leak check of every graph test: objects of our DirectShow base classes
// (filters, pins, allocators, samples of the tests and of the filter library)
// alive after the test are a failure of that test.
#pragma once

#include <gtest/gtest.h>

#include "platform/dshow/streams.h"

namespace graphtest {

class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = CBaseObject::ObjectsActive(); }
    // Releases everything (ReleaseAll), then counts.
    void TearDown() override {
        ReleaseAll();
        EXPECT_EQ(CBaseObject::ObjectsActive(), baseline_) << "objects of ours outlived the test";
    }
    // Releases the graph and every filter the test holds; a fixture's own
    // references go in its override.
    virtual void ReleaseAll() {}

private:
    LONG baseline_ = 0;
};

}  // namespace graphtest
