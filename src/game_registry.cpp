// The game's component families register themselves with the engine's type registry
// from their own files; this file anchors the game library so it always links.
namespace tc::game {
void LinkGame() {}
}  // namespace tc::game
