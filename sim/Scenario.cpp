// Parser and interpreter of the scenario language.
#include "Scenario.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include "CallText.h"
#include "ForcedOutcome.h"
#include "Simulation.h"

namespace Sim {
namespace {

// Every script fault throws this. Apply catches it, along with any other std::exception, and turns
// it into the text for the failing statement.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One token of a statement: a plain word, a quoted text or a {group}, optionally as the value
// of a key (key=value).
struct Token {
  // Key is empty for a plain word, a quoted text or a group. It is set when the token was written
  // as key=value.
  std::string Key;
  // A `key=` followed by a space or the end of the statement leaves Value empty.
  std::string Value;
  // Quoted and Group let checks tell `"on"` or `{on}` apart from the plain word on. Examples are
  // the log statement and HexBytes' rule that only plain words continue a byte list.
  bool Quoted = false;
  bool Group = false;
};

// Splits a script into statements at new lines and ';' outside quotes and braces; '#' starts a
// comment that runs to the end of the line.
std::vector<std::string> SplitStatements(std::string_view script) {
  // The list starts with one empty statement so the first characters have a place. Empty
  // statements from blank lines, comment lines or ";;" stay in the list and are counted, so the
  // numbers Apply reports follow this split.
  std::vector<std::string> statements(1);
  int depth = 0;
  bool quoted = false;
  bool comment = false;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (comment) {
      // The newline that ends a comment also ends the statement, and the newline itself is not
      // kept.
      if (c == '\n') {
        comment = false;
        statements.emplace_back();
      }
      continue;
    }
    if (quoted) {
      statements.back() += c;
      // An escaped character is copied along with its backslash so that `\"` does not close the
      // quote. Unescaping happens later, in QuotedText.
      if (c == '\\' && i + 1 < script.size()) statements.back() += script[++i];
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    // Braces are counted so that ';', newlines and '#' inside a {group} stay part of the
    // statement.
    if (c == '{') depth++;
    if (c == '}') depth--;
    if (depth == 0 && c == '#') {
      comment = true;
      continue;
    }
    if (depth == 0 && (c == '\n' || c == ';')) {
      statements.emplace_back();
      continue;
    }
    statements.back() += c;
  }
  return statements;
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The tokens come back in order. A blank statement gives an empty vector, which Apply skips.
  std::vector<Token> All() {
    std::vector<Token> tokens;
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) return tokens;
      tokens.push_back(Next());
    }
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) pos_++;
  }

  Token Next() {
    Token token;
    // A plain word ends at a space or '='. When '=' follows, the word was a key and its value is
    // read by the branches below. For example, `ts=5` gives Key "ts" and Value "5", and `text="a
    // b"` gives a quoted Value "a b".
    if (text_[pos_] != '"' && text_[pos_] != '{') {
      const size_t start = pos_;
      while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) && text_[pos_] != '=') pos_++;
      if (pos_ < text_.size() && text_[pos_] == '=') {
        token.Key = std::string(text_.substr(start, pos_ - start));
        pos_++;
        if (pos_ >= text_.size() || std::isspace(static_cast<unsigned char>(text_[pos_]))) return token;
      } else {
        token.Value = std::string(text_.substr(start, pos_ - start));
        return token;
      }
    }
    if (text_[pos_] == '"') {
      token.Quoted = true;
      token.Value = QuotedText();
    } else if (text_[pos_] == '{') {
      token.Group = true;
      token.Value = GroupText();
    } else {
      // An unquoted value runs to the next space and may itself contain '='. For example, `a=b=c`
      // gives Key "a" and Value "b=c".
      const size_t start = pos_;
      while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) pos_++;
      token.Value = std::string(text_.substr(start, pos_ - start));
    }
    return token;
  }

  std::string QuotedText() {
    std::string value;
    // Reading starts past the opening quote. `\n` becomes a newline, and any other escaped
    // character stands for itself, so `\"` yields a quote.
    for (pos_++; pos_ < text_.size(); pos_++) {
      char c = text_[pos_];
      if (c == '"') {
        pos_++;
        return value;
      }
      if (c == '\\' && pos_ + 1 < text_.size()) {
        c = text_[++pos_];
        if (c == 'n') c = '\n';
      }
      value += c;
    }
    throw ScenarioError("a quoted text is not closed");
  }

  // The opening brace at pos_ raises depth to 1. Nested braces are counted, and quotes are tracked
  // so that braces inside quoted text are ignored. The text between the outer braces is returned
  // unchanged, escapes included, to be tokenized again later. For example, `{ts=5 data=01}` gives
  // "ts=5 data=01".
  std::string GroupText() {
    int depth = 0;
    bool quoted = false;
    const size_t start = pos_ + 1;
    for (; pos_ < text_.size(); pos_++) {
      const char c = text_[pos_];
      if (quoted) {
        // This skips the escaped character so that `\"` does not end the quoted part.
        if (c == '\\') pos_++;
        if (c == '"') quoted = false;
        continue;
      }
      if (c == '"') quoted = true;
      if (c == '{') depth++;
      if (c == '}' && --depth == 0) {
        pos_++;
        return std::string(text_.substr(start, pos_ - 1 - start));
      }
    }
    throw ScenarioError("a { group is not closed");
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// A number is decimal, or hex with a 0x/0X prefix, and the whole text must be consumed. For
// example, "0x7E8" gives 2024. A bare "0x" is read as decimal and refused, because "x" is left
// over.
uint32_t Number(const std::string& text, const char* what) {
  if (text.empty()) throw ScenarioError(std::string("a number is missing for ") + what);
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  // strtoull itself accepts a leading minus sign, so one is refused here explicitly.
  if (*end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') {
    throw ScenarioError("not a 32-bit number for " + std::string(what) + ": " + text);
  }
  return static_cast<uint32_t>(value);
}

// The text needs an even count of hex digits so that a word splits into whole bytes. "07E8" gives
// 07 and E8, while "7E8" is not accepted.
bool IsHexPair(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Hex bytes: the key's value and the plain hex words after it ("data=00 00 07 E8").
std::vector<uint8_t> HexBytes(const std::vector<Token>& tokens, size_t& index) {
  std::vector<uint8_t> bytes;
  const auto append = [&](const std::string& text) {
    for (size_t i = 0; i < text.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
  };
  const std::string& first = tokens[index].Value;
  // The key's own value may be empty, as in `data=` followed by a space, in which case the bytes
  // come only from the words after it.
  if (!first.empty()) {
    if (!IsHexPair(first)) throw ScenarioError("not hex bytes: " + first);
    append(first);
  }
  // Following words are taken while they are plain hex pairs, and `index` is moved onto the last
  // one taken so the caller's loop resumes after it. For example, `data=00 00 07 E8 ts=5` gives
  // four bytes and stops at ts=5.
  while (index + 1 < tokens.size() && tokens[index + 1].Key.empty() && !tokens[index + 1].Quoted &&
         !tokens[index + 1].Group && IsHexPair(tokens[index + 1].Value)) {
    append(tokens[++index].Value);
  }
  return bytes;
}

// Empty parts are skipped, so "1,,2" gives {1, 2} and "" gives {}. With a trailing comma, as in
// "1,", start reaches the text's size, the empty last part is skipped and the loop ends.
std::vector<uint32_t> NumberList(const std::string& text, const char* what) {
  std::vector<uint32_t> values;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) values.push_back(Number(part, what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// Names from the error-code table are tried first, then a number with an optional leading '-'. For
// example, "-5" gives -5.
int32_t StatusValue(const std::string& text) {
  for (const auto& member : Velmar::J2534::kJ2534ErrorCodeMembers) {
    if (member.Name == text) return member.Value;
  }
  if (!text.empty() && text[0] == '-') return -static_cast<int32_t>(Number(text.substr(1), "status"));
  return static_cast<int32_t>(Number(text, "status"));
}

uint32_t IoctlValue(const std::string& text) {
  if (const std::optional<uint32_t> id = CallText::IoctlByName(text)) return *id;
  return Number(text, "ioctl");
}

// Only key=value tokens are accepted here, and a plain word throws with its own text. `first` lets
// the device statement skip its verb, while force's device={...} starts at 0. Fields that are not
// given keep VirtualDevice's defaults.
VirtualDevice ParseDevice(const std::vector<Token>& tokens, size_t first) {
  VirtualDevice device;
  bool named = false;
  for (size_t i = first; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Key == "name") {
      device.Name = t.Value;
      named = true;
    } else if (t.Key == "available") {
      device.Available = Number(t.Value, "available");
    } else if (t.Key == "fwstatus") {
      device.DllFwStatus = Number(t.Value, "fwstatus");
    } else if (t.Key == "media") {
      device.ConnectMedia = Number(t.Value, "media");
    } else if (t.Key == "speed") {
      device.ConnectSpeed = Number(t.Value, "speed");
    } else if (t.Key == "quality") {
      device.SignalQuality = Number(t.Value, "quality");
    } else if (t.Key == "strength") {
      device.SignalStrength = Number(t.Value, "strength");
    } else {
      throw ScenarioError("unknown device field: " + (t.Key.empty() ? t.Value : t.Key));
    }
  }
  // A `name=` with an empty value still counts as named.
  if (!named) throw ScenarioError("a device needs name=\"...\"");
  return device;
}

void Force(Simulation& simulation, const std::vector<Token>& tokens) {
  // The entry point must be the second token and must be a plain word, not key=value.
  if (tokens.size() < 2 || !tokens[1].Key.empty()) throw ScenarioError("force needs an entry point name");
  ForcedOutcome outcome;
  outcome.EntryPoint = tokens[1].Value;
  // Names are checked against this build's exports, so a name that only the other API version
  // exports is refused while parsing.
  if (!IsEntryPoint(outcome.EntryPoint)) throw ScenarioError(outcome.EntryPoint + " is not an entry point of this library");
  // Version texts are collected first so that giving any one of them sets all three. The ones not
  // given become empty text.
  std::array<std::optional<std::string>, 3> versions;
  OutValues& outs = outcome.Outs;
  for (size_t i = 2; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const std::string& key = t.Key;
    if (key.empty() && t.Value == "run") {
      outcome.Run = true;
    } else if (key == "status") {
      outcome.Status = StatusValue(t.Value);
    } else if (key == "times") {
      outcome.Times = Number(t.Value, "times");
    } else if (key == "ioctl") {
      outcome.Ioctl = IoctlValue(t.Value);
    } else if (key == "delay") {
      outcome.DelayMs = Number(t.Value, "delay");
    } else if (key == "num") {
      outs.Count = Number(t.Value, "num");
    } else if (key == "id") {
      outs.Id = Number(t.Value, "id");
    } else if (key == "msg") {
      bool timestampGiven = false;
      // Each msg= appends, so repeated msg= settings keep script order. The timestamp flag is not
      // used for forced outs.
      if (!outs.Messages) outs.Messages.emplace();
      outs.Messages->push_back(Scenario::ParseMessage(t.Value, timestampGiven));
    } else if (key == "value") {
      // value= appends, while values= replaces the whole list. So `value=1 values=2,3` ends as {2,
      // 3}, and `values=2 value=3` ends as {2, 3}.
      if (!outs.Values) outs.Values.emplace();
      outs.Values->push_back(Number(t.Value, "value"));
    } else if (key == "values") {
      outs.Values = NumberList(t.Value, "values");
    } else if (key == "bytes") {
      // HexBytes may move `i` past the hex words that follow, so they are not read again as
      // settings.
      outs.Bytes = HexBytes(tokens, i);
    } else if (key == "text") {
      outs.Text = t.Value;
    } else if (key == "fw" || key == "dll" || key == "api") {
      versions[key == "fw" ? 0 : key == "dll" ? 1 : 2] = t.Value;
    } else if (key == "device") {
      outs.Device = ParseDevice(Tokenizer(t.Value).All(), 0);
    } else if (key == "lasterror") {
      outcome.LastError = t.Value;
    } else {
      throw ScenarioError("unknown force setting: " + (key.empty() ? t.Value : key));
    }
  }
  if (versions[0] || versions[1] || versions[2]) {
    outs.Versions = std::array<std::string, 3>{versions[0].value_or(""), versions[1].value_or(""), versions[2].value_or("")};
  }
  // The outcome is queued only after every token has parsed, so a failing force statement queues
  // nothing.
  simulation.Forced().Add(std::move(outcome));
}

void QueueRx(Simulation& simulation, const std::vector<Token>& tokens) {
  std::optional<uint32_t> channel;
  uint32_t delay = 0;
  std::vector<std::pair<Message, bool>> messages;
  // Settings may come in any order, since the channel and delay are applied only after the loop.
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Key == "chan") {
      channel = Number(t.Value, "chan");
    } else if (t.Key == "delay") {
      delay = Number(t.Value, "delay");
    } else if (t.Key == "msg") {
      bool timestampGiven = false;
      Message message = Scenario::ParseMessage(t.Value, timestampGiven);
      // The flag passed to QueueRx is true exactly for messages written without ts=.
      messages.emplace_back(std::move(message), !timestampGiven);
    } else {
      throw ScenarioError("unknown rx setting: " + (t.Key.empty() ? t.Value : t.Key));
    }
  }
  if (!channel) throw ScenarioError("rx needs chan=");
  if (messages.empty()) throw ScenarioError("rx needs msg={...}");
  // All messages are parsed before any is queued, so an unknown setting or a bad msg queues none
  // of them.
  for (auto& [message, stamp] : messages) {
    if (!simulation.QueueRx(*channel, std::move(message), delay, stamp)) {
      throw ScenarioError("rx: no channel " + std::to_string(*channel) + " is connected");
    }
  }
}

// Each setting is applied through ConfigureEcu as soon as it is read. So when a later token
// throws, the settings before it in the same statement stay applied.
void Ecu(Simulation& simulation, const std::vector<Token>& tokens) {
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Key.empty() && (t.Value == "on" || t.Value == "off")) {
      const bool on = t.Value == "on";
      simulation.ConfigureEcu([on](EcuSettings& s) { s.Enabled = on; });
    } else if (t.Key == "latency") {
      const uint32_t value = Number(t.Value, "latency");
      simulation.ConfigureEcu([value](EcuSettings& s) { s.LatencyMs = value; });
    } else if (t.Key == "pending-delay") {
      const uint32_t value = Number(t.Value, "pending-delay");
      simulation.ConfigureEcu([value](EcuSettings& s) { s.PendingDelayMs = value; });
    } else if (t.Key == "vin") {
      const std::string vin = t.Value;
      simulation.ConfigureEcu([vin](EcuSettings& s) { s.Vin = vin; });
    } else if (t.Key == "keybytes") {
      // Exactly two bytes are required, written either as `keybytes=08 08` or as `keybytes=0808`.
      const std::vector<uint8_t> bytes = HexBytes(tokens, i);
      if (bytes.size() != 2) throw ScenarioError("keybytes takes two bytes");
      simulation.ConfigureEcu([bytes](EcuSettings& s) { s.KeyBytes = std::array<uint8_t, 2>{bytes[0], bytes[1]}; });
    } else {
      throw ScenarioError("unknown ecu setting: " + (t.Key.empty() ? t.Value : t.Key));
    }
  }
}

// The single value of a statement: its first plain or quoted token, or key=value with the key.
const Token& SoleValue(const std::vector<Token>& tokens, const char* key) {
  // Exactly one token must follow the verb: a plain word, quoted text, a group, or key=value with
  // the given key. For example, `vbatt 12000` and `vbatt mv=12000` pass, while `vbatt volts=12`
  // throws.
  if (tokens.size() != 2 || (!tokens[1].Key.empty() && tokens[1].Key != key)) {
    throw ScenarioError(tokens[0].Value + " takes one value");
  }
  return tokens[1];
}

void Statement(Simulation& simulation, const std::vector<Token>& tokens) {
  const std::string& verb = tokens[0].Value;
  // A key, quoted text or group in first place cannot be a statement name, so it is refused before
  // the verb is compared.
  if (!tokens[0].Key.empty() || tokens[0].Quoted || tokens[0].Group) throw ScenarioError("a statement starts with its name");
  if (verb == "force") {
    Force(simulation, tokens);
  } else if (verb == "rx") {
    QueueRx(simulation, tokens);
  } else if (verb == "device") {
    simulation.AddDevice(ParseDevice(tokens, 1));
  } else if (verb == "devices") {
    if (tokens.size() != 2 || tokens[1].Value != "clear") throw ScenarioError("devices takes: clear");
    simulation.SetDevices({});
  } else if (verb == "lasterror") {
    simulation.SetLastError(SoleValue(tokens, "text").Value);
  } else if (verb == "vbatt") {
    simulation.SetBatteryVoltage(Number(SoleValue(tokens, "mv").Value, "vbatt"));
  } else if (verb == "version") {
    // Only the keys given are set. The others are passed on to SetVersionTexts as empty optionals.
    std::array<std::optional<std::string>, 3> texts;
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::string& key = tokens[i].Key;
      if (key != "fw" && key != "dll" && key != "api") throw ScenarioError("version takes fw=, dll= and api=");
      texts[key == "fw" ? 0 : key == "dll" ? 1 : 2] = tokens[i].Value;
    }
    simulation.SetVersionTexts(texts);
  } else if (verb == "ecu") {
    Ecu(simulation, tokens);
  } else if (verb == "log") {
    if (tokens.size() != 2 || !tokens[1].Key.empty() || tokens[1].Quoted || tokens[1].Group ||
        (tokens[1].Value != "on" && tokens[1].Value != "off")) {
      throw ScenarioError("log takes: on or off");
    }
    simulation.Log().SetOn(tokens[1].Value == "on");
  } else {
    throw ScenarioError("unknown statement: " + verb);
  }
}

}  // namespace

// On success, failedStatement stays 0 and the returned text is empty. Processing stops at the
// first failure, and the statements before it stay applied.
std::string Scenario::Apply(Simulation& simulation, std::string_view script, int& failedStatement) {
  failedStatement = 0;
  int number = 0;
  for (const std::string& statement : SplitStatements(script)) {
    // Empty statements are counted too. For example, in "force X\n\nrx ..." the rx statement is
    // number 3.
    number++;
    try {
      const std::vector<Token> tokens = Tokenizer(statement).All();
      if (!tokens.empty()) Statement(simulation, tokens);
    } catch (const std::exception& e) {
      failedStatement = number;
      // The failing statement is quoted with spaces, tabs and carriage returns trimmed from both
      // ends. A blank statement is quoted as empty text.
      const size_t first = statement.find_first_not_of(" \t\r");
      const size_t last = statement.find_last_not_of(" \t\r");
      const std::string text = first == std::string::npos ? "" : statement.substr(first, last - first + 1);
      return "statement " + std::to_string(number) + " (" + text + "): " + e.what();
    }
  }
  return {};
}

Message Scenario::ParseMessage(std::string_view text, bool& timestampGiven) {
  const std::vector<Token> tokens = Tokenizer(text).All();
  Message message;
  std::optional<uint32_t> extra;
  // timestampGiven is reset on each call, so it reports only on ts= in this text.
  timestampGiven = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.Key == "proto") {
      message.ProtocolId = Number(t.Value, "proto");
    } else if (t.Key == "rx") {
      message.RxStatus = Number(t.Value, "rx");
    } else if (t.Key == "tx") {
      message.TxFlags = Number(t.Value, "tx");
    } else if (t.Key == "ts") {
      message.Timestamp = Number(t.Value, "ts");
      timestampGiven = true;
    } else if (t.Key == "extra") {
      extra = Number(t.Value, "extra");
    } else if (t.Key == "data") {
      message.Data = HexBytes(tokens, i);
    } else {
      throw ScenarioError("unknown message field: " + (t.Key.empty() ? t.Value : t.Key));
    }
  }
  // Without extra=, ExtraDataIndex defaults to the data length. For example, `data=00 00 07 E8 01
  // 02` gives 6.
  message.ExtraDataIndex = extra.value_or(static_cast<uint32_t>(message.Data.size()));
  return message;
}

}  // namespace Sim
