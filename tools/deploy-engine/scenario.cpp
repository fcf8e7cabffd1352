#include "deploy-engine/scenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace engine {
namespace {

constexpr long kDefaultWaitSeconds = 30;

// Copies at most kPacketTextSize - 1 bytes: longer text is cut off, and the last byte of the
// buffer is not written here.
Packet packetOf(PACKET_ID id, const std::string& text) {
  Packet packet;
  packet.mid = id;
  std::strncpy(packet.m_data.msgBuffer, text.c_str(), kPacketTextSize - 1);
  return packet;
}

Packet progressOf(std::uint32_t type, double payload, double total, const std::string& text) {
  Packet packet = packetOf(kID_Progress, text);
  packet.m_data.progressType = type;
  packet.m_data.payloadProgress = payload;
  packet.m_data.totalProgress = total;
  return packet;
}

// Leaves kind at its default, kSend; the "short" directive changes it afterwards.
Step send(const Packet& packet) {
  Step step;
  step.packet = packet;
  return step;
}

// A line split into its leading words and the TEXT after them.
class Words {
 public:
  explicit Words(const std::string& line) : line_(line) {}

  // The next word; false at the end of the line.
  bool next(std::string* word) {
    skipBlanks();
    if (at_ >= line_.size()) return false;
    std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] != ' ' && line_[at_] != '\t') ++at_;
    *word = line_.substr(start, at_ - start);
    return true;
  }
  bool nextLong(long* value) {
    std::string word;
    if (!next(&word)) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(word.c_str(), &end, 10);
    // The whole word has to be a number: "12x" fails at the x, and a value too large for long
    // fails through errno. On failure *value keeps what it had, which lets callers set defaults
    // first.
    if (errno != 0 || end == word.c_str() || *end != '\0') return false;
    *value = parsed;
    return true;
  }
  bool nextDouble(double* value) {
    std::string word;
    if (!next(&word)) return false;
    char* end = nullptr;
    double parsed = std::strtod(word.c_str(), &end);
    // Only the form is checked here, not the range: "0.5x" fails, while "1e999" is accepted as
    // infinity.
    if (end == word.c_str() || *end != '\0') return false;
    *value = parsed;
    return true;
  }
  // The rest of the line after the blanks that follow the last word.
  std::string rest() {
    skipBlanks();
    // At the end of the line at_ equals the size, for which substr gives an empty string, so a
    // missing TEXT is not an error. Trailing blanks are kept.
    return unescapeText(line_.substr(at_));
  }
  bool atEnd() {
    skipBlanks();
    return at_ >= line_.size();
  }

 private:
  void skipBlanks() {
    while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t')) ++at_;
  }
  // A reference, not a copy: the line must outlive this object and stay unchanged while it is
  // read.
  const std::string& line_;
  std::size_t at_ = 0;
};

using Parser = std::function<bool(Words&, std::vector<Step>*)>;

bool optionalSeconds(Words& words, long* seconds) {
  *seconds = kDefaultWaitSeconds;
  // "wait-ack" alone keeps the default, "wait-ack 5" gives 5, and "wait-ack x" fails rather than
  // falling back to the default.
  return words.atEnd() || words.nextLong(seconds);
}

const std::map<std::string, Parser>& parsers() {
  static const std::map<std::string, Parser> table = {
      {"payload",
       [](Words& w, std::vector<Step>* out) {
         out->push_back(send(progressOf(KID_PROGRESS_PAYLOAD_ID, 0, 0, w.rest())));
         return true;
       }},
      {"update",
       [](Words& w, std::vector<Step>* out) {
         double payload = 0, total = 0;
         if (!w.nextDouble(&payload) || !w.nextDouble(&total)) return false;
         out->push_back(send(progressOf(KID_PROGRESS_UPDATE, payload, total, w.rest())));
         return true;
       }},
      {"progress",
       [](Words& w, std::vector<Step>* out) {
         long type = 0;
         double payload = 0, total = 0;
         if (!w.nextLong(&type) || !w.nextDouble(&payload) || !w.nextDouble(&total)) return false;
         out->push_back(
             send(progressOf(static_cast<std::uint32_t>(type), payload, total, w.rest())));
         return true;
       }},
      {"disk",
       [](Words& w, std::vector<Step>* out) {
         out->push_back(send(progressOf(KID_PROGRESS_DISK_PROMPT, 0, 0, w.rest())));
         Step wait;
         wait.kind = Step::Kind::kWaitAck;
         wait.number = kDefaultWaitSeconds;
         out->push_back(wait);
         return true;
       }},
      {"auth-ok",
       [](Words&, std::vector<Step>* out) {
         out->push_back(send(progressOf(KID_PROGRESS_AUTHORIZATION_SUCCESSFUL, 0, 0, "")));
         return true;
       }},
      {"auth-cancelled",
       [](Words&, std::vector<Step>* out) {
         out->push_back(send(progressOf(KID_PROGRESS_AUTHORIZATION_CANCELLED, 0, 0, "")));
         return true;
       }},
      {"error",
       [](Words& w, std::vector<Step>* out) {
         long status = 0;
         if (!w.nextLong(&status)) return false;
         Packet packet = packetOf(kID_Error, w.rest());
         packet.m_data.statusCode = static_cast<std::int16_t>(status);
         out->push_back(send(packet));
         return true;
       }},
      {"restart",
       [](Words&, std::vector<Step>* out) {
         out->push_back(send(packetOf(kID_RestartRequest, "")));
         return true;
       }},
      {"rollback",
       [](Words& w, std::vector<Step>* out) {
         out->push_back(send(packetOf(kID_Rollback, w.rest())));
         return true;
       }},
      {"results-start",
       [](Words&, std::vector<Step>* out) {
         out->push_back(send(packetOf(kID_StartOperationResults, "")));
         return true;
       }},
      {"result",
       [](Words& w, std::vector<Step>* out) {
         out->push_back(send(packetOf(kID_OperationResults, w.rest())));
         return true;
       }},
      {"results-end",
       [](Words&, std::vector<Step>* out) {
         out->push_back(send(packetOf(kID_EndOperationResults, "")));
         return true;
       }},
      {"finished",
       [](Words& w, std::vector<Step>* out) {
         std::string code;
         long status = 0;
         if (!w.next(&code)) return false;
         if (!w.atEnd() && !w.nextLong(&status)) return false;
         Packet packet = packetOf(kID_DeploymentFinished, unescapeText(code));
         packet.m_data.statusCode = static_cast<std::int16_t>(status);
         out->push_back(send(packet));
         return true;
       }},
      {"packet",
       [](Words& w, std::vector<Step>* out) {
         long id = 0, status = 0, type = 0;
         double payload = 0, total = 0;
         if (!w.nextLong(&id) || !w.nextLong(&status) || !w.nextLong(&type) ||
             !w.nextDouble(&payload) || !w.nextDouble(&total)) {
           return false;
         }
         Packet packet =
             progressOf(static_cast<std::uint32_t>(type), payload, total, w.rest());
         packet.mid = static_cast<PACKET_ID>(id);
         packet.m_data.statusCode = static_cast<std::int16_t>(status);
         out->push_back(send(packet));
         return true;
       }},
      {"fill",
       [](Words& w, std::vector<Step>* out) {
         long id = 0;
         std::string fill;
         if (!w.nextLong(&id) || !w.next(&fill) || fill.size() != 1) return false;
         Packet packet;
         packet.mid = static_cast<PACKET_ID>(id);
         std::memset(packet.m_data.msgBuffer, fill[0], kPacketTextSize);
         out->push_back(send(packet));
         return true;
       }},
      {"short",
       [](Words& w, std::vector<Step>* out) {
         long bytes = 0, id = 0;
         if (!w.nextLong(&bytes) || bytes < 0 || bytes > static_cast<long>(kPacketSize) ||
             !w.nextLong(&id)) {
           return false;
         }
         Step step = send(packetOf(static_cast<PACKET_ID>(id), w.rest()));
         step.kind = Step::Kind::kSendShort;
         step.bytes = static_cast<std::size_t>(bytes);
         out->push_back(step);
         return true;
       }},
      {"wait-ack",
       [](Words& w, std::vector<Step>* out) {
         Step step;
         step.kind = Step::Kind::kWaitAck;
         if (!optionalSeconds(w, &step.number)) return false;
         out->push_back(step);
         return true;
       }},
      {"wait-request",
       [](Words& w, std::vector<Step>* out) {
         Step step;
         step.kind = Step::Kind::kWaitRequest;
         long id = 0;
         if (!w.nextLong(&id) || !optionalSeconds(w, &step.number)) return false;
         step.request = static_cast<PACKET_ID>(id);
         out->push_back(step);
         return true;
       }},
      {"sleep",
       [](Words& w, std::vector<Step>* out) {
         Step step;
         step.kind = Step::Kind::kSleep;
         if (!w.nextLong(&step.number) || step.number < 0) return false;
         out->push_back(step);
         return true;
       }},
      {"stop-reading",
       [](Words&, std::vector<Step>* out) {
         Step step;
         step.kind = Step::Kind::kStopReading;
         out->push_back(step);
         return true;
       }},
      {"exit",
       [](Words& w, std::vector<Step>* out) {
         Step step;
         step.kind = Step::Kind::kExit;
         if (!w.atEnd() && !w.nextLong(&step.number)) return false;
         out->push_back(step);
         return true;
       }},
  };
  return table;
}

}  // namespace

std::string unescapeText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Moving past the second character keeps it from starting another escape: two backslashes
    // followed by n give one backslash and the letter n, not a line feed. An unknown pair such as
    // \q keeps both characters.
    char next = text[++i];
    if (next == 'n') out += '\n';
    else if (next == 't') out += '\t';
    else if (next == '\\') out += '\\';
    else out += std::string("\\") + next;
  }
  return out;
}

std::vector<Step> defaultScenario(const std::vector<std::string>& payloadIds) {
  std::vector<Step> steps;
  const double count = payloadIds.empty() ? 1.0 : static_cast<double>(payloadIds.size());
  for (std::size_t i = 0; i < payloadIds.size(); ++i) {
    const std::string& id = payloadIds[i];
    // Share of the total that is complete before this payload. With two payloads the total goes 0,
    // 0.25, 0.5 for the first and 0.5, 0.75, 1 for the second. An empty list skips this loop and
    // leaves only the result markers and the final packet.
    const double done = static_cast<double>(i) / count;
    steps.push_back(send(progressOf(KID_PROGRESS_PAYLOAD_ID, 0.0, done, id)));
    steps.push_back(send(progressOf(KID_PROGRESS_UPDATE, 0.5, done + 0.5 / count, id)));
    if (i == 0) {
      steps.push_back(send(progressOf(KID_PROGRESS_DISK_PROMPT, 0.0, 0.0,
                                      "Insert the disk that holds " + id)));
      Step wait;
      wait.kind = Step::Kind::kWaitAck;
      wait.number = kDefaultWaitSeconds;
      steps.push_back(wait);
    }
    steps.push_back(send(progressOf(KID_PROGRESS_UPDATE, 1.0, (i + 1) / count, id)));
  }
  steps.push_back(send(packetOf(kID_StartOperationResults, "")));
  for (const std::string& id : payloadIds) {
    steps.push_back(send(packetOf(kID_OperationResults,
                                  "<payload><id>" + id + "</id><status>0</status></payload>")));
  }
  steps.push_back(send(packetOf(kID_EndOperationResults, "")));
  steps.push_back(send(packetOf(kID_DeploymentFinished, "0")));
  return steps;
}

std::vector<Step> failedDocumentScenario(const std::string& reason) {
  Packet failed = packetOf(kID_Error, reason);
  failed.m_data.statusCode = -1;
  return {send(failed), send(packetOf(kID_DeploymentFinished, "1"))};
}

bool parseScenario(std::istream& in, const std::vector<std::string>& payloadIds,
                   std::vector<Step>* steps, std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF line in place; it would stick to the last word
    // and make "sleep 10" unreadable as a number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Words words(line);
    std::string directive;
    // next() never yields an empty word, so directive[0] exists. Only the first word is tested, so
    // a # later in the line stays part of the text.
    if (!words.next(&directive) || directive[0] == '#') continue;
    if (directive == "default") {
      std::vector<Step> expanded = defaultScenario(payloadIds);
      steps->insert(steps->end(), expanded.begin(), expanded.end());
      continue;
    }
    auto parser = parsers().find(directive);
    // Marks where this line's steps begin, since an entry may add more than one, and each gets the
    // line number below.
    std::size_t before = steps->size();
    // On failure, the steps of earlier lines stay in *steps; the caller has to go by the result.
    if (parser == parsers().end() || !parser->second(words, steps)) {
      *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
    for (std::size_t i = before; i < steps->size(); ++i) (*steps)[i].line = number;
  }
  return true;
}

}  // namespace engine
