// A program that does nothing, linked against every library the player links: the floor
// under any start of the player (loading and relocating its libraries, then exiting).
int main() { return 0; }
