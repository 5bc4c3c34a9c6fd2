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
const char kMakerTitleNotConvertible[] =
    "製品名をパッチに入れられません。\n"
    "シフトJIS(コードページ932)で書ける、64バイトまでの名前にしてください。";
const char kMakerBadMap[] =
    "名前の変更を読めません。\n"
    "1 行に 1 組ずつ「旧バージョンでの名前=新バージョンでの名前」と書いてください。\n\n%s";
const char kMakerNoStub[] =
    "パッチのもとになる upd.exe が見つかりません。\n"
    "updmake.exe と同じフォルダに upd.exe を置いてください。\n\n%s";
const char kMakerOutputNotWritable[] =
    "パッチを書き込めません。\n書き込めるフォルダを指定してください。\n\n%s";
const char kMakerBuildFailed[] =
    "パッケージを作れませんでした。何も書き込んでいません。\n"
    "次の点を直してからもう一度作成してください。\n\n%s";
const char kMakerEmbedFailed[] = "パッチを書けませんでした。何も書き込んでいません。\n\n%s";
const char kMakerTrialFailed[] =
    "作ったパッチを試したところ、新バージョンと同じになりませんでした。\n"
    "パッチは削除しました。\n\n%s";
const char kMakerUndoFailed[] =
    "元に戻すパッチを作れませんでした。パッチは両方とも削除しました。\n\n%s";
const char kMakerBusy[] = "作成中です。";
