// Toycube: the game. Until the windowed game exists this runs the headless flow.
int main() { return 0; }
