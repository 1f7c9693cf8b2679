// The main of every GoogleTest suite. A fired VKR_ASSERT fails the running
// test at the assertion's file and line and lets the test go on, as an
// assertion handler that returns does. A test that expects an assertion
// either runs it in a death test under the default handler or records it
// with a vkr_CTestAssertWatch.
#include <gtest/gtest.h>

#include "velkor/sys/assert.h"

namespace {

void FailTheTest(const char* Expr, const char* File, int Line) {
  ADD_FAILURE_AT(File, Line) << "VKR_ASSERT(" << Expr << ") fired";
}

}  // namespace

int main(int Argc, char** Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  vkr_SysAssertFunc = FailTheTest;
  return RUN_ALL_TESTS();
}
