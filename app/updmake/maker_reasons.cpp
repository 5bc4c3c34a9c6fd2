#include "app/updmake/maker_reasons.h"

#include <cstddef>
#include <vector>

#include "app/updmake/maker_texts.h"
#include "package/names.h"

namespace {

// What a slot of a shape takes, and how the window shows it.
enum class Slot {
  Verbatim,  // "{}": a path, a name or a number, shown as it is
  Why,       // "{why}": the system's error ("system error 5"), named in Japanese
  Rule,      // "{rule}": one of the rules of Windows names, and nothing else
  Reason,    // "{reason}": another reason of the tool, said in Japanese in its turn
};

// A reason as the tool writes it, with slots where its words vary, and the window's text,
// whose "{1}" to "{9}" are the slots in their order.
struct Shape {
  const char* english;
  const char* japanese;
};

// The first shape that fits wins: a narrower one comes before a wider one that would also
// take its text ("cannot write the resources of X: ..." before "cannot write X: ...").
const Shape kReasonShapes[] = {
    // The build's failure wraps the build's own reason.
    {"the package cannot be built: {reason}", "{1}"},
    // Reading the folders.
    {"cannot read folder {}: {why}", "フォルダ {1} を読めません({2})。"},
    {"{} is not a folder", "{1} はフォルダではありません。"},
    {"cannot read the status of {}: {why}", "{1} の情報を読めません({2})。"},
    {"the name {} has no form in code page 932, in which a package names its files; rename it",
     "{1} の名前はシフトJIS(コードページ932)で書けません。名前を変えてください。"},
    {"{} has both {} and {}, which Windows takes as one name (names are compared without "
     "regard to case); rename one of them and build again",
     "{1} に {2} と {3} があります。Windowsでは大文字と小文字を区別しないので、同じ名前に"
     "なります。どちらかの名前を変えてください。"},
    {"{}: Windows cannot hold the name {}, {rule}; rename it in {} and build again",
     "{1}: {2} という名前はWindowsでは使えません({3})。{4} の中で名前を変えてください。"},
    {"{}: Windows cannot hold the name {}, {rule}; rename the file in {} and build again",
     "{1}: {2} という名前はWindowsでは使えません({3})。{4} の中で名前を変えてください。"},
    // What a package can hold.
    {"{} holds {} bytes; a package cannot hold files of 2 GiB or more",
     "{1} は {2} バイトあります。2 GiB 以上のファイルはパッケージに入れられません。"},
    {"the name {} has {} bytes; a package holds names of at most 255 bytes",
     "名前 {1} は {2} バイトあります。パッケージに入る名前は 255 バイトまでです。"},
    {"the name {} would not be accepted by the restorer (a drive, a colon or a '..' component)",
     "名前 {1} は復元のときに使えません(ドライブ、コロン、「..」を含んでいます)。"},
    {"the modification time of {} ({}) does not fit a package time stamp (signed 32-bit "
     "seconds since 1970, 1901-12-13 to 2038-01-19)",
     "{1} の更新日時はパッケージに記録できません。1901-12-13 から 2038-01-19 までの日時に"
     "してください。"},
    {"the package would reach 2 GiB, more than a package can hold (at {})",
     "パッケージが 2 GiB に達するので作れません({1} のところで)。更新をいくつかのパッチに"
     "分けてください。"},
    {"the extended package would reach 2 GiB, more than a package can hold",
     "拡張パッケージが 2 GiB に達するので作れません。更新をいくつかのパッチに分けてください。"},
    {"more than {} records would be needed in the extended package; split the update into "
     "several packages",
     "拡張パッケージに {1} 件を超えるレコードが要ります。更新をいくつかのパッチに分けて"
     "ください。"},
    // The renamed files.
    {"--map takes OLD_NAME=NEW_NAME, not '{}'", "「旧の名前=新の名前」の形になっていません: {1}"},
    {"--map: the name {} has no form in code page 932",
     "名前 {1} はシフトJIS(コードページ932)で書けません。"},
    {"--map {}={}: {} has no file {}", "名前の変更 {1}={2}: {3} に {4} がありません。"},
    {"--map {}={}: {} is already the source of an earlier --map",
     "名前の変更 {1}={2}: {3} は前の行で旧の名前に使われています。"},
    {"--map {}={}: {} is already the target of an earlier --map",
     "名前の変更 {1}={2}: {3} は前の行で新の名前に使われています。"},
    {"--map {}={}: {} is written by an earlier --map, so this record would find the new file; "
     "give this --map first",
     "名前の変更 {1}={2}: {3} は前の行で新しいファイルとして作られます。この行をその行より"
     "前に書いてください。"},
    // Reading and writing files.
    {"cannot read {} or its source (it changed while being read?)",
     "{1} か、その元のファイルを読めません。読んでいる間に変更された可能性があります。"},
    {"cannot read {} (it changed while being read?)",
     "{1} を読めません。読んでいる間に変更された可能性があります。"},
    {"cannot open {} for a resource update: {why}", "{1} のリソースを更新できません({2})。"},
    {"cannot open {}: {why}", "{1} を開けません({2})。"},
    {"cannot read {}: {why}", "{1} を読めません({2})。"},
    {"{} is too large: {} bytes, at most {} allowed",
     "{1} が大きすぎます({2} バイト、{3} バイトまで)。"},
    {"cannot write the record for {}: {why}", "{1} のレコードを書き込めません({2})。"},
    // The LZMA2 encoder's failures: memory, what a 32-bit maker can run out of.
    {"cannot compress the record of {}: out of memory",
     "{1} のレコードを圧縮するメモリが足りません。ほかのプログラムを閉じてやり直してください。"},
    {"cannot compress a block of the extended package: out of memory",
     "パッチのデータを圧縮するメモリが足りません。ほかのプログラムを閉じてやり直してください。"},
    {"cannot compress the record of {}: the LZMA2 encoder failed (code {})",
     "{1} のレコードを圧縮できません(LZMA2 のエラー {2})。"},
    {"cannot write the resources of {}: {why}", "{1} のリソースを書き込めません({2})。"},
    {"cannot write the resource {} of {}: {why}", "{2} にリソース {1} を書き込めません({3})。"},
    {"cannot write {}: {why}", "{1} に書き込めません({2})。"},
    {"cannot create a file beside {}: {why}",
     "{1} と同じフォルダにファイルを作れません({2})。フォルダがあって書き込めるか確かめて"
     "ください。"},
    {"cannot create a file beside {}",
     "{1} と同じフォルダにファイルを作れません。フォルダがあって書き込めるか確かめてください。"},
    {"cannot create {}: {why}", "{1} を作れません({2})。"},
    {"{} is not a regular file (a device, a folder or a pipe); -o replaces only a regular file",
     "{1} は普通のファイルではありません(フォルダや装置など)。別の名前を指定してください。"},
    {"refusing to write the package over {}: it is one of the input files ({})",
     "{1} は旧バージョンか新バージョンのファイル({2})なので、上書きできません。"},
    {"the output {} lies in {}, the old version's folder, which the build reads as the "
     "product's files; write it elsewhere",
     "作成するパッチ {1} が旧バージョンのフォルダ {2} の中にあります。フォルダの外の場所を"
     "指定してください。"},
    {"the output {} lies in {}, the new version's folder, which the build reads as the "
     "product's files; write it elsewhere",
     "作成するパッチ {1} が新バージョンのフォルダ {2} の中にあります。フォルダの外の場所を"
     "指定してください。"},
    // The restorer program the patcher is made from.
    {"the output {} is the stub itself",
     "作成するパッチ {1} は、パッチのもとになる upd.exe そのものです。別の名前を指定して"
     "ください。"},
    {"the stub {} cannot take a package: {}",
     "{1} は、パッチのもとになる upd.exe ではありません。"},
    {"the stub {} cannot ask for administrator rights (--admin): {}",
     "{1} に「管理者として実行する」の設定を入れられません。"},
    {"the stub {} cannot be set back to the rights of whoever starts it: {}",
     "{1} を、起動した人の権限で動くように戻せません。"},
    // Writing the patcher.
    {"{} is empty: a patcher without records would restore nothing",
     "旧バージョンと新バージョンに違いがありません。パッチにする変更がありません。"},
    {"cannot put the resources of the stub into {}: {why}",
     "{1} に upd.exe のリソースを入れられません({2})。"},
    {"cannot put the package into {}: {why}", "{1} にパッケージを入れられません({2})。"},
    {"the package just built cannot be read back", "作ったパッケージを読み直せません。"},
    // The trial.
    {"cannot make the folders of {}", "{1} のフォルダを作れません。"},
    {"the trial's folder {} cannot be handed to the restorer",
     "試すためのフォルダ {1} は、パスが長すぎて使えません。"},
    {"cannot find the folder for temporary files", "一時ファイルのフォルダが見つかりません。"},
    {"cannot make a folder for the trial in {}: {why}",
     "{1} に試すためのフォルダを作れません({2})。"},
    {"cannot copy {} to {}: {why}", "{1} を {2} にコピーできません({3})。"},
};

const Shape kTrialShapes[] = {
    {"{}: missing", "{1}: ありません"},
    {"{}: holds {} bytes, not {}", "{1}: {2} バイトです({3} バイトのはずです)"},
    {"{}: has another time", "{1}: 更新日時が違います"},
    {"{}: holds other bytes", "{1}: 内容が違います"},
    {"{}: left behind by the restore", "{1}: 復元のあとに残っています"},
};

// The system's errors a patch author meets most, as Windows names them.
struct SystemError {
  const char* number;
  const char* japanese;
};

const SystemError kSystemErrors[] = {
    {"2", "ファイルが見つかりません"},
    {"3", "フォルダが見つかりません"},
    {"5", "アクセスが拒否されました"},
    {"19", "書き込みが禁止されています"},
    {"21", "デバイスの準備ができていません"},
    {"32", "ほかのプログラムが使っています"},
    {"33", "ほかのプログラムがファイルの一部をロックしています"},
    {"39", "ディスクがいっぱいです"},
    {"80", "ファイルがすでにあります"},
    {"87", "パラメーターが正しくありません"},
    {"112", "ディスクの空きが足りません"},
    {"123", "名前の形式が正しくありません"},
    {"183", "すでにあります"},
    {"206", "名前が長すぎます"},
};

std::size_t NextCharacter(const std::string& text, std::size_t at) {
  return at + (Cp932LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1);
}

std::string SystemErrorText(const std::string& why) {
  const std::string prefix = "system error ";
  if (why.compare(0, prefix.size(), prefix) != 0) {
    return why;
  }
  const std::string number = why.substr(prefix.size());
  std::string text = kMakerSystemError + number;
  for (const SystemError& known : kSystemErrors) {
    if (number == known.number) {
      text += std::string(": ") + known.japanese;
    }
  }
  return text;
}

bool RuleText(const std::string& rule, std::string* shown) {
  const struct {
    WindowsNameProblem problem;
    const char* japanese;
  } rules[] = {
      {WindowsNameProblem::ReservedDevice, kMakerNoteReservedDevice},
      {WindowsNameProblem::ForbiddenCharacter, kMakerNoteForbiddenCharacter},
      {WindowsNameProblem::ControlCharacter, kMakerNoteControlCharacter},
      {WindowsNameProblem::TrailingDotOrBlank, kMakerNoteTrailingDotOrBlank},
  };
  for (const auto& known : rules) {
    if (rule == DescribeWindowsNameProblem(known.problem)) {
      *shown = known.japanese;
      return true;
    }
  }
  return false;
}

struct Piece {
  bool slot;
  Slot kind;
  std::string text;  // the words between slots
};

std::vector<Piece> PiecesOf(const char* english) {
  static const struct {
    const char* mark;
    Slot kind;
  } kMarks[] = {{"{}", Slot::Verbatim},
                {"{why}", Slot::Why},
                {"{rule}", Slot::Rule},
                {"{reason}", Slot::Reason}};
  std::vector<Piece> pieces;
  const std::string shape = english;
  std::string words;
  for (std::size_t at = 0; at < shape.size();) {
    bool marked = false;
    for (const auto& mark : kMarks) {
      const std::string text = mark.mark;
      if (shape.compare(at, text.size(), text) == 0) {
        if (!words.empty()) {
          pieces.push_back({false, Slot::Verbatim, words});
          words.clear();
        }
        pieces.push_back({true, mark.kind, ""});
        at += text.size();
        marked = true;
        break;
      }
    }
    if (!marked) {
      words += shape[at++];
    }
  }
  if (!words.empty()) {
    pieces.push_back({false, Slot::Verbatim, words});
  }
  return pieces;
}

// How a slot's text is shown; false where the slot cannot take it.
bool FillSlot(Slot kind, const std::string& text, std::string* shown) {
  switch (kind) {
    case Slot::Verbatim:
      *shown = text;
      return true;
    case Slot::Why:
      *shown = SystemErrorText(text);
      return true;
    case Slot::Rule:
      return RuleText(text, shown);
    case Slot::Reason:
      *shown = WindowReason(text);
      return true;
  }
  return false;
}

// Whether `text` from `at` on has the shape of pieces[index...]: each slot takes the fewest
// whole characters that let the rest match (at least one), the last one all that is left.
bool Matches(const std::vector<Piece>& pieces, std::size_t index, const std::string& text,
             std::size_t at, std::vector<std::string>* slots) {
  if (index == pieces.size()) {
    return at == text.size();
  }
  const Piece& piece = pieces[index];
  if (!piece.slot) {
    return text.compare(at, piece.text.size(), piece.text) == 0 &&
           Matches(pieces, index + 1, text, at + piece.text.size(), slots);
  }
  if (at >= text.size()) {
    return false;
  }
  const bool last = index + 1 == pieces.size();
  for (std::size_t end = last ? text.size() : NextCharacter(text, at); end <= text.size();
       end = NextCharacter(text, end)) {
    // Only where the words after the slot begin is the slot worth filling.
    const bool wordsFollow =
        last || pieces[index + 1].slot ||
        text.compare(end, pieces[index + 1].text.size(), pieces[index + 1].text) == 0;
    std::string shown;
    if (wordsFollow && FillSlot(piece.kind, text.substr(at, end - at), &shown)) {
      slots->push_back(shown);
      if (Matches(pieces, index + 1, text, end, slots)) {
        return true;
      }
      slots->pop_back();
    }
    if (end == text.size()) {
      break;
    }
  }
  return false;
}

// The Japanese text with "{N}" replaced by the Nth slot, read a whole character at a time:
// a "{" may be the second byte of a double-byte character.
std::string Filled(const char* japanese, const std::vector<std::string>& slots) {
  const std::string text = japanese;
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = NextCharacter(text, at);
    if (next == at + 1 && text[at] == '{' && at + 2 < text.size() && text[at + 1] >= '1' &&
        text[at + 1] <= '9' && text[at + 2] == '}') {
      const std::size_t slot = static_cast<std::size_t>(text[at + 1] - '1');
      filled += slot < slots.size() ? slots[slot] : std::string();
      at += 3;
      continue;
    }
    filled.append(text, at, next - at);
    at = next;
  }
  return filled;
}

bool Translated(const Shape* shapes, std::size_t count, const std::string& text,
                std::string* shown) {
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> slots;
    if (Matches(PiecesOf(shapes[i].english), 0, text, 0, &slots)) {
      *shown = Filled(shapes[i].japanese, slots);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string WindowReason(const std::string& reason) {
  std::string shown;
  if (Translated(kReasonShapes, sizeof kReasonShapes / sizeof kReasonShapes[0], reason, &shown)) {
    return shown;
  }
  // An internal error is for the developers: its words go to them as they are.
  const std::string internal = "internal error: ";
  if (reason.compare(0, internal.size(), internal) == 0) {
    return kMakerInternalError + reason.substr(internal.size());
  }
  return kMakerUntranslated + reason;
}

std::string TrialDifference(const std::string& line) {
  std::string shown;
  if (Translated(kTrialShapes, sizeof kTrialShapes / sizeof kTrialShapes[0], line, &shown)) {
    return shown;
  }
  return line;
}
