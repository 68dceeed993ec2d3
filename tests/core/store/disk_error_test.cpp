/*
 * Checks the message for five errno values, with and without a write: each must suggest trying
 * again, and the kept data must be mentioned for a write only.
 */
#include "core/store/disk_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vornex {
namespace {

TEST(DiskError, EveryFailureSaysWhatToDo) {
    for (const int code : {ENOSPC, EROFS, EACCES, EIO, EINVAL}) {
        SCOPED_TRACE(code);
        for (const bool writing : {true, false}) {
            const std::string text = DiskErrorText(std::error_code(code, std::generic_category()), writing);
            EXPECT_NE(text.find("essayez"), std::string::npos) << text;
            // Comparing the search result with the flag covers both directions in one check.
            EXPECT_EQ(text.find("conservées") != std::string::npos, writing) << text;
        }
    }
}

}  // namespace
}  // namespace vornex
