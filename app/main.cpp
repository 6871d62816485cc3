// app: the executable. Picks the SDL host, runs the game, turns its exit into a status.
int main() { return 0; }
