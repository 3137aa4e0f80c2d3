#!/usr/bin/env bash
# The folder of real receivers' captures that the tests, the fuzz seeds and
# the benchmarks replay: NMEAMON_CORPUS_DIR when set, else ../shared/corpus
# beside the source tree. The one place that default is written:
#   source tools/corpus_dir.sh   sets NMEAMON_CORPUS_DIR (tools/test.sh,
#                                fuzz/run.sh, bench/run.sh)
#   tools/corpus_dir.sh          prints it (CMakeLists.txt runs it)
# The folder need not exist; a relative setting is made absolute when it does.
nmeamon_corpus_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NMEAMON_CORPUS_DIR=${NMEAMON_CORPUS_DIR:-$nmeamon_corpus_root/../shared/corpus}
if [[ -d $NMEAMON_CORPUS_DIR ]]; then NMEAMON_CORPUS_DIR=$(cd "$NMEAMON_CORPUS_DIR" && pwd); fi
export NMEAMON_CORPUS_DIR
unset nmeamon_corpus_root
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then printf '%s\n' "$NMEAMON_CORPUS_DIR"; fi
