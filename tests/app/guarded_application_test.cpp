// An exception that reaches the top of an event handler is shown with its own text, and the
// program goes on.
#include "app/guarded_application.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <stdexcept>

#include "support/fake_prompts.h"

namespace orb {
namespace {

GuardedApplication* app = nullptr;

TEST(GuardedApplicationTest, AnEscapedErrorIsShownAndTheLoopGoesOn) {
  test::FakePrompts prompts;
  app->SetPrompts(&prompts);
  int laterRuns = 0;
  QTimer::singleShot(0, app, [] { throw std::runtime_error("Failed to store settings"); });
  QTimer::singleShot(0, app, [] { throw 42; });
  QTimer::singleShot(5, app, [&] {
    ++laterRuns;
    app->quit();
  });
  EXPECT_EQ(app->exec(), 0);
  EXPECT_EQ(laterRuns, 1);
  ASSERT_EQ(prompts.Messages.size(), 2u);
  EXPECT_EQ(prompts.Messages[0].Kind, "error");
  EXPECT_EQ(prompts.Messages[0].Text, "Failed to store settings");
  EXPECT_EQ(prompts.Messages[1].Text, "") << "an error without text of its own shows an empty message";
  app->SetPrompts(nullptr);
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orb::GuardedApplication application(argc, argv);
  orb::app = &application;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
