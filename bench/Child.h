#pragma once

namespace bench {

// `talvane_bench --child MODE ...`: the bench re-runs itself for figures that need a fresh process.
//   bare                          a QMainWindow with a QTableView; prints shown=<ns>
//   startup APPFOLDER             the window with what Param.ini there restores; prints shown=<ns>,
//                                 tables=<menu items> and filled=<ns> (start-up ended)
//   memory APPFOLDER ALIAS        runs SELECT * FROM t and fetches every row; prints idle=, peak=, rows=
//   close APPFOLDER ALIAS         shows the first rows of SELECT * FROM t, prints closing=<ns>, closes
// A failure prints error=<message>.
int childMain(int argc, char **argv);

} // namespace bench
