// How the new file of a safe replace is made: unnamed until it is whole, or under a hidden
// name of its own, which is what a file system without unnamed files gets.
#pragma once

enum class NewFileRoute { Unnamed, Named };
