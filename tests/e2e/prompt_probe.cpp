// Asks one question on the real terminal, as the commands do, so that the
// terminal tests can answer it or interrupt it: "yesno", "list" or "secret";
// "table" prints a table with a header row to standard output.
#include <termios.h>

#include <iostream>
#include <string>

#include "libs/base/os/signal.h"
#include "util/ui/prompts.h"
#include "util/ui/table.h"
#include "util/ui/ui.h"

int main(int argc, char** argv) {
  base::SignalHub::Start({SIGINT, SIGTERM});
  const std::string what = argc > 1 ? argv[1] : "yesno";
  auto term = ui::NewPromptUi();
  if (what == "yesno") {
    ui::YesNoPrompt p{"Proceed with the probe", "", "", "Press Ctrl+C to exit."};
    const bool yes = ui::NewYesNoUi(term)->ProvideYesNoPrompt(p);
    std::cout << (yes ? "answer=yes" : "answer=no") << std::endl;
    return 0;
  }
  if (what == "table") {
    ui::NewTablePrinter()->PrintListAsTableWithMultipleCols({{"Project", "https://p"}}, {"item", "url"});
    return 0;
  }
  if (what == "list") {
    ui::ListSelectionOptions<int> opts;
    opts.Options = {{1, {"first", "the one"}}, {2, {"second", ""}}};
    auto [key, err] = ui::ListSelectorUi<int>(term).ProvideListSelectionPrompt(&opts);
    std::cout << "key=" << key << std::endl;
    return err ? 1 : 0;
  }
  auto [secret, err] = term->AskSecret("Token: ");
  if (err) {
    termios t{};
    const bool echo = tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO);
    std::cout << "error=" << err.Message() << " echo=" << (echo ? "on" : "off") << std::endl;
    return 130;
  }
  std::cout << "secret-length=" << secret.size() << std::endl;
  return 0;
}
