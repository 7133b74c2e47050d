// The commands' interactive questions: a yes/no question that accepts only
// "yes" and "no", and a numbered list to pick one option from. A refused or
// unreadable answer ends the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"
#include "util/ui/ui.h"

namespace ui {

struct YesNoPrompt {
  std::string PromptText;
  std::string YesSubText;  // default "the step"
  std::string NoSubtext;   // default "stop"
  std::string ExitSubText;
};

struct ListSelectionData {
  std::string MainText;
  std::string SubText;
};

template <class K, class T = ListSelectionData>
struct ListSelectionOptions {
  std::string ListHeaderSubText;
  std::string ListHeaderText;  // default "Please select an option from the list below:"
  std::map<K, T> Options;
};

// How a question ends the process, and where its plain lines go; tests
// replace both.
struct PromptEnv {
  std::function<void(int)> Exit;  // never returns in the real program
  std::ostream* Stdout = nullptr;
};
PromptEnv& DefaultPromptEnv();

// What an interrupt writes to standard output before the process ends:
// clears the spinner's lines and shows the cursor again.
std::string InterruptCleanupSequence();

// The fresh colourless terminal interface the questions are asked through:
// every colour code 0, over the standard streams.
std::shared_ptr<ColoredUi> NewPromptUi();

class YesNoUiInterface {
 public:
  virtual ~YesNoUiInterface() = default;
  virtual bool ProvideYesNoPrompt(YesNoPrompt& prompt) = 0;
};

std::shared_ptr<YesNoUiInterface> NewYesNoUi(std::shared_ptr<ColoredUi> ui, PromptEnv* env = nullptr);

namespace prompt_detail {
std::string Bold(std::string_view s);
std::string Faint(std::string_view s);
// Asks "Enter a value: " in bold; an interrupt or a read failure ends the process.
std::string AskValue(ColoredUi& ui, PromptEnv& env);
void Refuse(ColoredUi& ui, PromptEnv& env);

// A decimal answer (an optional sign and digits) as a key of type K; an
// answer outside K's range is refused rather than narrowed, so that it can
// never wrap round onto a real key.
template <class K>
bool ParseIntegerKey(std::string_view answer, K* key) {
  constexpr int kBits = static_cast<int>(sizeof(K) * 8);
  if constexpr (std::is_signed_v<K>) {
    auto [v, err] = base::ParseInt(answer, 10, kBits);
    if (err) return false;
    *key = static_cast<K>(v);
    return true;
  } else {
    if (!answer.empty() && answer[0] == '-') {
      // Only zero is both negative-signed and in an unsigned key's range.
      auto [v, err] = base::ParseInt(answer, 10, 64);
      if (err || v != 0) return false;
      *key = K{0};
      return true;
    }
    if (!answer.empty() && answer[0] == '+') answer.remove_prefix(1);
    auto [v, err] = base::ParseUint(answer, 10, kBits);
    if (err) return false;
    *key = static_cast<K>(v);
    return true;
  }
}
}  // namespace prompt_detail

template <class K, class T = ListSelectionData>
class ListSelectorUi {
 public:
  explicit ListSelectorUi(std::shared_ptr<ColoredUi> ui, PromptEnv* env = nullptr)
      : ui_(std::move(ui)), env_(env ? env : &DefaultPromptEnv()) {}

  base::Result<K> ProvideListSelectionPrompt(ListSelectionOptions<K, T>* options) {
    using namespace prompt_detail;
    if (!options) return {K{}, cli_errors::CliUiError("list selector cannot be nil")};
    if (options->Options.empty()) return {K{}, cli_errors::CliUiError("list selection options cannot be empty")};
    if (options->ListHeaderText.empty()) options->ListHeaderText = "Please select an option from the list below:";
    ui_->Output(Bold(base::Sprintf("%s\n", options->ListHeaderText)));
    if (!options->ListHeaderSubText.empty()) ui_->Output(Faint(base::Sprintf("%s\n", options->ListHeaderSubText)));
    std::vector<K> keys;
    for (const auto& [key, opt] : options->Options) {
      keys.push_back(key);
      std::string line = Bold(base::Sprintf("%v. %s", key, opt.MainText));
      if (!opt.SubText.empty()) line += Faint(base::Sprintf(" \u2192 %s", opt.SubText));
      ui_->Output(line);
    }
    ui_->Output(Faint(base::Sprintf("\nOnly acceptable values are %v or\nPress Ctrl+C to exit.\n", keys)));
    const std::string answer = AskValue(*ui_, *env_);
    K key{};
    bool ok = false;
    if constexpr (std::is_integral_v<K>) {
      ok = prompt_detail::ParseIntegerKey(answer, &key);
    } else if constexpr (std::is_convertible_v<std::string, K>) {
      key = answer;
      ok = true;
    } else {
      static_assert(sizeof(K) == 0, "unsupported key type");
    }
    if (!ok || !options->Options.count(key)) {
      Refuse(*ui_, *env_);
      return {K{}, base::Error::New("invalid input")};
    }
    return key;
  }

 private:
  std::shared_ptr<ColoredUi> ui_;
  PromptEnv* env_;
};

}  // namespace ui
