#!/usr/bin/env bash
# Runs one fuzz target for a given time, from a fresh copy of its seeds: the made ones of
# fuzz/corpus/<target>/ and, where they exist, real files: the modules kept beside the repository
# in ../shared/mods (never copied into it) for fuzz_module, fuzz_module_model and fuzz_export (the
# last two start from fuzz_module's made seeds too, fuzz_module_model from its own as well), the pictures of the repository for
# fuzz_picture, and the shared XM, S3M and IT modules for fuzz_model_export (from fuzz_module_model's
# made seeds). The run's corpus grows in <build>/runs/<target>/.
# Usage: bash fuzz/run.sh TARGET [SECONDS=600] [BUILD-FOLDER=build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-600}
build=${3:-build-fuzz}
runs="$build/runs/$target"
rm -rf "$runs"
mkdir -p "$runs"
seeds=$target
[ "$target" = fuzz_export ] && seeds=fuzz_module
[ "$target" = fuzz_model_export ] && seeds=fuzz_module_model
cp fuzz/corpus/"$seeds"/* "$runs"/
options=()
case "$target" in
  fuzz_module)
    if compgen -G "../shared/mods/*.mod" >/dev/null; then cp ../shared/mods/*.mod "$runs"/; fi ;;
  fuzz_export)
    if compgen -G "../shared/mods/*.mod" >/dev/null; then cp ../shared/mods/*.mod "$runs"/; fi
    # Inputs of at most 16 KiB: the target keeps a song's first 2 orders, whose patterns come
    # early in most files, and one long sample; 16 KiB holds both. libFuzzer's plain schedule:
    # the entropic one's bookkeeping of rare features took a fifth of every run of this target.
    options+=(-max_len=16384 -entropic=0) ;;
  fuzz_module_model)
    cp fuzz/corpus/fuzz_module/* "$runs"/
    # The real modules of every format the reader takes.
    for kind in mod MOD xm s3m it; do
      if compgen -G "../shared/mods/*.$kind" >/dev/null; then cp ../shared/mods/*.$kind "$runs"/; fi
    done ;;
  fuzz_model_export)
    for kind in xm s3m it; do
      if compgen -G "../shared/mods/*.$kind" >/dev/null; then cp ../shared/mods/*.$kind "$runs"/; fi
    done
    options+=(-max_len=65536) ;;
  fuzz_picture)
    cp ui/resources/*.png "$runs"/  # the sample picture; the screenshots would slow every input down
    options+=(-close_fd_mask=2) ;;  # libpng reports every broken picture on standard error
esac
exec "$build/fuzz/$target" "$runs" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -artifact_prefix="$build/runs/$target-" -print_final_stats=1 "${options[@]}"
