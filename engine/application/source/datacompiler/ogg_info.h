#pragma once
// The Ogg information step: one blob summarising every Ogg wave of the
// project database, which the sound engine reads at start-up instead of
// opening each file, with a stamp file (the sum of the waves' file times)
// that tells when the blob is stale.
namespace datacompiler {

class Context;

// Rebuilds the blob when it or its stamp is missing, a wave is newer than
// the blob or the sum of their times changed; nothing for a ps3 target.
void compile_ogg_info(Context& context);

} // namespace datacompiler
