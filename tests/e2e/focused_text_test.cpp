// The AT-SPI reader against the GTK target window of another process.
#include <gtest/gtest.h>

#include "a11y_bus.h"
#include "platform/linux/focused_text_atspi.h"
#include "target_support.h"

namespace pelka {
namespace {

TEST(AtspiFocusedText, ReadsTheFocusedEntryOfTheGivenProcessOnly) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs scripts/desktop-session";
    testing::PrivateA11yBus bus;
    ASSERT_TRUE(bus.ready());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    target.send("SELECT Dobrý den pane Novak");
    ASSERT_TRUE(target.wait_line("SELECTED ", std::chrono::seconds(5)));

    platform::AtspiFocusedText reader;
    std::optional<std::string> text;
    // The application appears on the accessibility bus shortly after its window.
    for (int i = 0; i < 100 && text != "Dobrý den pane Novak"; ++i) {
        text = reader.focused_text(target.pid());
        if (text != "Dobrý den pane Novak")
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(text, "Dobrý den pane Novak");
    // The focus moves after the first read: the answer follows it at once.
    target.send("OTHER Na shledanou");
    ASSERT_TRUE(target.wait_line("OTHER-FOCUSED", std::chrono::seconds(5)));
    EXPECT_EQ(reader.focused_text(target.pid()), "Na shledanou");
    // A password field is never read.
    target.send("SECRET heslo123");
    ASSERT_TRUE(target.wait_line("SECRET-FOCUSED", std::chrono::seconds(5)));
    EXPECT_EQ(reader.focused_text(target.pid()), std::nullopt);
    EXPECT_EQ(reader.focused_text(::getpid()), std::nullopt);  // no such application
    EXPECT_EQ(reader.focused_text(0), std::nullopt);
}

// The accessibility library ends the process when its bus cannot be reached; a
// stale address must leave the reader answering nothing instead.
TEST(AtspiFocusedText, UnreachableBusAnswersNothing) {
    ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus", 1);
    platform::AtspiFocusedText reader;
    EXPECT_EQ(reader.focused_text(::getppid()), std::nullopt);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace
}  // namespace pelka
