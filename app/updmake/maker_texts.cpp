#include "app/updmake/maker_texts.h"

const char kMakerTitle[] = "パッチ作成";
const char kMakerOldFolder[] = "旧バージョンのフォルダ(&O):";
const char kMakerNewFolder[] = "新バージョンのフォルダ(&N):";
const char kMakerProductName[] = "製品名(&P):";
const char kMakerOutput[] = "作成するパッチ(&A):";
const char kMakerMap[] = "名前の変更(&R):\n旧の名前=新の名前";
const char kMakerBrowse[] = "参照...";
const char kMakerBrowseOld[] = "旧バージョンのフォルダを選んでください。";
const char kMakerBrowseNew[] = "新バージョンのフォルダを選んでください。";
const char kMakerBrowseOutput[] = "作成するパッチの名前を指定してください";
const char kMakerOutputFilter[] = "プログラム (*.exe)\0*.exe\0すべてのファイル (*.*)\0*.*\0";
const char kMakerSums[] = "チェックサム表を入れる(&S)";
const char kMakerTimeOnly[] = "時刻だけ変わったファイルも入れる(&T)";
const char kMakerUndo[] = "元に戻すパッチも作る(&U)";
const char kMakerAdmin[] = "管理者として実行する(&E)";
const char kMakerBlock[] = "ブロック(&B):";
const char kMakerMake[] = "作成(&M)";
const char kMakerCancel[] = "中止(&C)";
const char kMakerOpenFolder[] = "フォルダを開く(&F)";
const char kMakerClose[] = "閉じる";
const char kMakerDefaultOutput[] = "patch.exe";
const char kMakerOutputSuffix[] = "_patch.exe";
const char kMakerUndoSuffix[] = "_undo";

const char kMakerColumnTarget[] = "ファイル";
const char kMakerColumnSource[] = "元のファイル";
const char kMakerColumnNewSize[] = "新しいサイズ";
const char kMakerColumnRecordSize[] = "レコード";
const char kMakerColumnCopied[] = "そのまま";
const char kMakerColumnNotes[] = "備考";
const char kMakerNoteMoved[] = "データが移動(拡張レコード)";
const char kMakerNoteExtended[] = "拡張レコード";
const char kMakerNoteTimeOnly[] = "時刻だけ";
const char kMakerNoteBeyond[] = "固定パッケージの100件を超える";
const char kMakerNoteFolder[] = "フォルダを作る";
const char kMakerNoteRetire[] = "削除する";
const char kMakerNoteNoSource[] = "新しいファイル";
const char kMakerNoteNoPackageForm[] = "シフトJIS(コードページ932)で書けない名前";
const char kMakerNoteWindowsCannotHold[] = "Windowsでは使えない名前";
const char kMakerNoteWindowsTwin[] = "Windowsでは同じ名前になるものがある";
const char kMakerNoteInOldFolder[] = "旧バージョンのフォルダ";
const char kMakerNoteReservedDevice[] = "装置の名前(CON、PRN、AUX、NUL、COM1、LPT1など)";
const char kMakerNoteForbiddenCharacter[] = "< > : \" | ? * のどれかを含む";
const char kMakerNoteControlCharacter[] = "制御文字を含む";
const char kMakerNoteTrailingDotOrBlank[] = "末尾がピリオドか空白";

const char kMakerReady[] = "フォルダを選んで「作成」を押してください。";
const char kMakerBuilding[] = "パッケージを作っています...";
const char kMakerEmbedding[] = "パッチを書いています...";
const char kMakerTrying[] = "旧バージョンのコピーで試しています...";
const char kMakerUndoBuilding[] = "元に戻すパッチを作っています...";
const char kMakerUndoTrying[] = "元に戻すパッチを試しています...";
const char kMakerCancelling[] = "中止しています...";
const char kMakerMade[] =
    "%s を作りました。試した結果、%d 個のファイルが新バージョンと同じになりました。";
const char kMakerMadeUntried[] = "%s を作りました。";
const char kMakerUndoMade[] =
    "\r\n%s も作りました。試した結果、%d 個のファイルが旧バージョンと同じに戻りました。";
const char kMakerCancelled[] = "中止しました。ファイルは何も残っていません。";

const char kMakerErrorCaption[] = "パッチ作成エラー";
const char kMakerDoneCaption[] = "パッチ作成";
const char kMakerNoOldFolder[] =
    "旧バージョンのフォルダがありません。\n正しいフォルダを選び直してください。";
const char kMakerNoNewFolder[] =
    "新バージョンのフォルダがありません。\n正しいフォルダを選び直してください。";
const char kMakerNoOutput[] = "作成するパッチの名前を入れてください。";
const char kMakerOutputInFolder[] =
    "作成するパッチが旧バージョンか新バージョンのフォルダの中にあります。\n"
    "フォルダの外の場所を指定してください。";
const char kMakerSameFolder[] =
    "旧バージョンと新バージョンに同じフォルダが指定されています。\n"
    "旧バージョンと新バージョンのフォルダを別々に選んでください。\n\n%s";
const char kMakerNoOutputFolder[] =
    "作成するパッチを置くフォルダがありません。\n"
    "あるフォルダを指定してください。\n\n%s";
const char kMakerOutputIsFolder[] =
    "作成するパッチと同じ名前のフォルダがあります。\n別の名前を指定してください。\n\n%s";
const char kMakerOverwrite[] = "次のファイルはすでにあります。上書きしますか?\n\n%s";
const char kMakerNoDifference[] =
    "旧バージョンと新バージョンに違いがありません。\n"
    "パッチにする変更がないので、何も作っていません。";
const char kMakerNoDifferenceTimeOnly[] =
    "\n時刻だけ変わったファイルを入れるには、「時刻だけ変わったファイルも入れる」を"
    "選んでください。";
const char kMakerTitleNotConvertible[] =
    "製品名をパッチに入れられません。\n"
    "次の文字はシフトJIS(コードページ932)にないので使えません: %s\n"
    "別の文字に書き換えてください。";
const char kMakerTitleTooLong[] =
    "製品名をパッチに入れられません。\n"
    "製品名は 64 バイト(全角で 32 文字)までです。いまは %d バイトあります。";
const char kMakerTitleControl[] =
    "製品名をパッチに入れられません。\nタブなどの制御文字は使えません。";
const char kMakerBadMap[] =
    "名前の変更を読めません。\n"
    "1 行に 1 組ずつ「旧バージョンでの名前=新バージョンでの名前」と書いてください。\n\n%s";
const char kMakerMapLine[] = "%d 行目: %s";
const char kMakerMapNoForm[] = "%d 行目の次の文字はシフトJIS(コードページ932)にありません: %s";
const char kMakerNoStub[] =
    "パッチのもとになる upd.exe が見つかりません。\n"
    "updmake.exe と同じフォルダに upd.exe を置いてください。\n\n"
    "探した場所:\n%s";
const char kMakerBadStub[] =
    "パッチのもとになる upd.exe を使えません。\n"
    "パッチ作成キットの upd.exe を updmake.exe と同じフォルダに置き直してください。\n\n%s";
const char kMakerOutputNotWritable[] =
    "パッチを書き込めません。\n書き込めるフォルダを指定してください。\n\n%s";
const char kMakerBuildFailed[] =
    "パッケージを作れませんでした。何も書き込んでいません。\n"
    "次の点を直してからもう一度作成してください。\n\n%s";
const char kMakerSeeList[] = "\n\n使えない名前は、ウィンドウの一覧にすべて示しています。";
const char kMakerEmbedFailed[] = "パッチを書けませんでした。何も書き込んでいません。\n\n%s";
const char kMakerTrialFailed[] =
    "作ったパッチを試したところ、新バージョンと同じになりませんでした。\n"
    "パッチは削除しました。\n\n%s";
const char kMakerUndoFailed[] =
    "元に戻すパッチを作れませんでした。パッチは両方とも削除しました。\n\n%s";
const char kMakerUndoTrialFailed[] =
    "元に戻すパッチを試したところ、旧バージョンと同じに戻りませんでした。\n"
    "パッチは両方とも削除しました。\n\n%s";
const char kMakerNoThread[] = "作成を始められませんでした(作業用のスレッドを作れません)。";
const char kMakerBusy[] = "作成中です。";

const char kMakerSystemError[] = "システムエラー ";
const char kMakerInternalError[] =
    "内部エラーです。次の内容を updmake の開発者に知らせてください:\n";
const char kMakerUntranslated[] = "updpkg の表示(英語): ";
