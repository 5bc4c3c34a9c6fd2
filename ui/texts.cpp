#include "ui/texts.h"

#include "package/extended_package.h"
#include "package/record_problem.h"

const char kTextFileOpenError[] = "ファイルオープンエラー！";
const char kTextMemoryArea[] = "メモリーエリアが確保できません";
const char kTextMemoryError[] = "メモリーエラー！";
const char kTextCannotOpenFile[] = "ファイルがオープンできません。";
const char kTextProductName[] = "Quillfern";
const char kTextSpecifySource[] = "%sﾌｫﾙﾀﾞの%sﾌｧｲﾙを指定してください。";
const char kTextSourceNotFound[] = "元ファイルが見つかりません";
const char kTextSourceSizeDiffers[] = "元ファイルのサイズが違います";
const char kTextTimeStampQuestion[] =
    "ﾀｲﾑｽﾀﾝﾌﾟｴﾗｰ  要求(%d)  指定(%d)\n ｴﾗｰを無視して復元しますか？";
const char kTextDialogTitle[] = "元ファイルを指定";
const char kTextDialogFilter[] = "All Files (*.*)\0*.*\0";
const char kTextRestored[] = "%s を復元しました";
const char kTextContinue[] = "処理を続けますか？";
const char kTextContinueCaption[] = "継続確認";
const char kTextFinished[] = "復元が終了しました";
const char kTextInterrupted[] = "復元が中断されました";
const char kTextFinalCaption[] = "%s日本語化";
const char kTextUndoCaption[] = "の取り消し";
const char kTextUndoFinished[] = "取り消しが終了しました";
const char kTextBrokenRecord[] = "復元データが壊れています。\n%s";
const char kTextBrokenRecordCaption[] = "データエラー！";
const char kTextUnsafeName[] = "%sﾌｫﾙﾀﾞの外を指すファイル名です。\n%s";
const char kTextPathTooLong[] = "パスが長すぎます。\n%s";
const char kTextNoBaseFolder[] = "現在のフォルダが取得できません。\n何も変更せずに終了します。";
const char kTextFolderErrorCaption[] = "フォルダエラー！";
const char kTextSourceVersionDiffers[] = "元ファイルのバージョンが違います";
const char kTextTargetDiffers[] = "復元したファイルの内容が正しくありません";
const char kTextChecksumsOfAnotherPackage[] =
    "チェックサムが復元データと一致しません。\n何も変更せずに終了します。";
const char kTextTargetIsBackup[] =
    "復元先のファイル名が元ファイルのバックアップを指しています。\n%s";
const char kTextSourceLeftAtBackup[] = "元ファイルを元の名前に戻せません。\n%s に残っています。";
const char kTextCannotMakeFolder[] = "フォルダが作成できません。\n%s";
const char kTextTimeStampDates[] = "ﾀｲﾑｽﾀﾝﾌﾟｴﾗｰ  要求 %s  指定 %s\n ｴﾗｰを無視して復元しますか？";
const char kTextLeftOutQuestion[] =
    "次のファイルは元ファイルが指定されなかったため復元できません。\n%s\n"
    "これらのファイルを除いて復元を続けますか？\n"
    "（いいえを選ぶと何も変更せずに終了します）";
const char kTextNothingChanged[] = "復元できませんでした。ファイルは何も変更されていません。\n%s";
const char kTextFailedFile[] = "原因のファイル: %s";
const char kTextStoppedByUser[] = "復元を中止しました。";
const char kTextSpaceShort[] = "ディスクの空き容量が足りません。 必要 %s  空き %s";
const char kTextLeftOut[] = "復元が終了しました。次のファイルは復元されていません。\n%s";
const char kTextMoreFiles[] = "ほか %d ファイル";
const char kTextNotTakenBack[] =
    "復元できませんでした。元に戻せなかったファイルがあります。\n%s\n"
    "もう一度実行すると、元に戻す処理を続けます。";
const char kTextLeftAtBackup[] = "%s の内容は %s に残っています。";
const char kTextNewFileStays[] = "%s を削除できませんでした。";
const char kTextNewFolderStays[] = "フォルダ %s を削除できませんでした。";
const char kTextFolderKept[] = "フォルダ %s にはほかのファイルがあるため、残しました。";
const char kTextFoldersKept[] = "次のフォルダにはほかのファイルがあるため、残しました。\n%s";
const char kTextNotTheProductsFolder[] =
    "このフォルダには%sのファイルがありません。\n%sのフォルダを指定しますか？";
const char kTextNoProductFolder[] = "製品のフォルダが指定されませんでした。";
const char kTextAlreadyRestored[] = "すべてのファイルはすでに復元されています。";
const char kTextUndoAlreadyDone[] = "すべてのファイルはすでに取り消されています。";
const char kTextChecking[] = "%s を確認しています";
const char kTextAnotherRun[] = "別の復元が実行中です。終わってから実行してください。";
const char kTextAnotherRunCaption[] = "復元中";

const char* RecordProblemText(RecordProblem problem) {
  switch (problem) {
    case RecordProblem::None:
      return "";
    case RecordProblem::HeaderPastEnd:
      return "レコードの見出しがデータの終わりを越えています";
    case RecordProblem::NegativeOpStreamLength:
      return "差分データの長さが負です";
    case RecordProblem::OpStreamPastEnd:
      return "差分データがデータの終わりを越えています";
    case RecordProblem::TargetNameUnterminated:
      return "ファイル名が終端されていません";
    case RecordProblem::SourceNameUnterminated:
      return "元ファイル名が終端されていません";
    case RecordProblem::EmptyTargetName:
      return "ファイル名が空です";
    case RecordProblem::NegativeNewSize:
      return "ファイルサイズが負です";
    case RecordProblem::NegativeSourceSize:
      return "元ファイルのサイズが負です";
    case RecordProblem::OpHeadPastEnd:
    case RecordProblem::LiteralDataPastEnd:
      return "差分命令が差分データの終わりを越えています";
    case RecordProblem::NegativeLiteralCount:
      return "差分命令の長さが負です";
    case RecordProblem::OutputPastLimit:
      return "差分命令が出力の上限を越えています";
    case RecordProblem::CopyPastSourceCapacity:
      return "差分命令が元ファイルの範囲を越えています";
    case RecordProblem::OutputShort:
      return "差分命令の出力がファイルサイズに足りません";
  }
  return "";
}

const char kTextFolderNotWritable[] =
    "このフォルダにはファイルを作成できません。\n"
    "このプログラムを右クリックして「管理者として実行」で起動してください。\n"
    "何も変更せずに終了します。";

const char* ExtendedProblemText(ExtendedProblem problem) {
  switch (problem) {
    case ExtendedProblem::None:
      return "";
    case ExtendedProblem::Truncated:
      return "データが途中で切れています";
    case ExtendedProblem::WrongMagic:
      return "拡張データの形式が違います";
    case ExtendedProblem::UnknownVersion:
      return "拡張データの版が読めません";
    case ExtendedProblem::BadCount:
      return "レコードの数が範囲外です";
    case ExtendedProblem::TrailingBytes:
      return "最後のレコードの後に余分なデータがあります";
    case ExtendedProblem::BadKind:
      return "レコードの種類が不明です";
    case ExtendedProblem::BadNames:
      return "ファイル名が不正です";
    case ExtendedProblem::BadCoder:
      return "圧縮形式が不明です";
    case ExtendedProblem::NegativeSize:
      return "サイズまたは長さが負です";
    case ExtendedProblem::StreamsOnNoFile:
      return "ファイルを作らないレコードに差分データがあります";
    case ExtendedProblem::DamagedStream:
      return "圧縮データが壊れています";
    case ExtendedProblem::BadOp:
      return "差分命令が不正です";
    case ExtendedProblem::CopyOutsideSource:
      return "差分命令が元ファイルの範囲を越えています";
    case ExtendedProblem::OutputPastSize:
      return "差分命令の出力がファイルサイズを越えています";
    case ExtendedProblem::OutputShort:
      return "差分命令の出力がファイルサイズに足りません";
    case ExtendedProblem::StreamShort:
      return "差分データが足りません";
    case ExtendedProblem::StreamLeftOver:
      return "差分データが余っています";
  }
  return "";
}
