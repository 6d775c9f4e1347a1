/*
 * Checks the path of the tray's machine list: a JSON answer becomes MachineEntry values,
 * ConnectSubmenu turns those into items whose ids lead back to a machine, and trayRefresher
 * repeats the fetch and posts the lists as events. In the refresher test the fake callbacks share
 * the round counter and the session token; the wait callback ends the loop, and only then are the
 * queued events read back.
 */
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include "shell/queued_event_port.h"
#include "shell/tray_refresher.h"

namespace hx {
namespace {

using nlohmann::json;

TEST(MachineEntriesFromAnswer, BuildsTheListInOrder) {
  // The entry whose id equals the own id "self" is left out, and so are the numeric id, the
  // missing id and the bare string. A missing or non-string name becomes "PC", and an online value
  // that is not a boolean counts as false, so "d" yields {"d", "PC", false}.
  const json answer = json::parse(R"({"machines":[
    {"deviceId":"a","name":"Desk","online":true},
    {"deviceId":"self","name":"This PC","online":true},
    {"deviceId":"b","name":"Laptop","online":false},
    {"deviceId":"c"},
    {"deviceId":"d","name":7,"online":"yes"},
    {"deviceId":42,"name":"Numbered","online":true},
    {"name":"No id","online":true},
    "not an object"
  ]})");
  const std::vector<MachineEntry> expected{
      {"a", "Desk", true}, {"b", "Laptop", false}, {"c", "PC", false}, {"d", "PC", false}};
  EXPECT_EQ(machineEntriesFromAnswer(answer, "self"), expected);
}

TEST(MachineEntriesFromAnswer, KeepsEveryMachineWhenThisPcHasNoDeviceId) {
  const json answer = json::parse(R"({"machines":[{"deviceId":"","name":"Blank id"},{"deviceId":"x"}]})");
  EXPECT_EQ(machineEntriesFromAnswer(answer, "").size(), 2u);
}

TEST(MachineEntriesFromAnswer, IsEmptyWithoutAMachinesArray) {
  for (const char* text :
       {R"({"machines":[]})", R"({"machines":{}})", R"({})", R"([{"deviceId":"a"}])", "null"})
    EXPECT_TRUE(machineEntriesFromAnswer(json::parse(text), "").empty()) << text;
}

TEST(ConnectSubmenu, ShowsOnlineMachinesEnabledAndOfflineOnesMarked) {
  ConnectSubmenu submenu;
  const auto content = submenu.rebuild({{"a", "Desk", true}, {"b", "Laptop", false}});
  ASSERT_EQ(content.items.size(), 2u);
  EXPECT_EQ(content.items[0].text, "Desk");
  EXPECT_TRUE(content.items[0].enabled);
  EXPECT_EQ(content.items[1].text, "Laptop (offline)");
  EXPECT_FALSE(content.items[1].enabled);
  EXPECT_TRUE(content.enabled);
  ASSERT_NE(submenu.find(content.items[0].id), nullptr);
  EXPECT_EQ(submenu.find(content.items[0].id)->deviceId, "a");
  // A disabled offline item keeps its id, so find still leads to its machine.
  EXPECT_EQ(submenu.find(content.items[1].id)->deviceId, "b");
  EXPECT_EQ(submenu.find(kQuitItemId), nullptr);
}

TEST(ConnectSubmenu, ReplacesItsContentAndNeverReusesIds) {
  ConnectSubmenu submenu;
  const auto first = submenu.rebuild({{"a", "Desk", true}});
  const auto second = submenu.rebuild({{"b", "Laptop", true}});
  EXPECT_NE(first.items[0].id, second.items[0].id);
  // An id from the replaced list finds nothing, so a late click on an old item cannot reach the
  // machine that took its place.
  EXPECT_EQ(submenu.find(first.items[0].id), nullptr);
  const auto empty = submenu.rebuild({});
  EXPECT_TRUE(empty.items.empty());
  EXPECT_FALSE(empty.enabled);
  EXPECT_EQ(submenu.find(second.items[0].id), nullptr);
}

TEST(TrayRefresher, PostsEachAnswerAndSkipsFailuresAndSignedOutRounds) {
  auto session = std::make_shared<AccountSessionHolder>();
  auto [sender, receiver] = makeChannel<AppEvent>();
  // Round by round: signed in with an answer, a failed request, signed out, a body without machines.
  std::vector<std::string> tokensSeen;
  int round = 0;
  session->state.token = "t0ken";
  trayRefresher(
      std::make_shared<QueuedEventPort>(std::move(sender)),
      TrayRefresherServices{session,
                            [&](const std::string& token) -> std::optional<json> {
                              tokensSeen.push_back(token);
                              if (round == 1)
                                return std::nullopt;
                              if (round == 3)
                                return json::parse(R"({"error":"x"})");
                              return json::parse(
                                  R"({"machines":[{"deviceId":"me"},{"deviceId":"a","online":true}]})");
                            },
                            [] { return std::string("me"); },
                            [&] {
                              // This callback closes a round and prepares the next: the token is
                              // blank only for round 2, and the fourth call returns false, which
                              // ends trayRefresher.
                              ++round;
                              std::lock_guard guard(session->lock);
                              session->state.token = round == 2 ? "" : "t0ken";
                              return round < 4;
                            }});
  // Four rounds but three fetches, as round 2 has no token to send.
  EXPECT_EQ(tokensSeen, (std::vector<std::string>{"t0ken", "t0ken", "t0ken"}));
  std::vector<std::vector<MachineEntry>> posted;
  while (auto event = receiver.receive())
    posted.push_back(std::get<app_event::Machines>(*event).machines);
  // Round 0 posts "a" without this PC's own "me", round 3 posts an empty list, and rounds 1 and 2
  // post nothing.
  const std::vector<std::vector<MachineEntry>> expected{{{"a", "PC", true}}, {}};
  EXPECT_EQ(posted, expected);
}

}  // namespace
}  // namespace hx
