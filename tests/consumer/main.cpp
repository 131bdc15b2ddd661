// Prints the command a logging program would send after looking up a path.
#include <geometry/greatcircle.h>
#include <geometry/locator.h>
#include <rotator/rotatorcommand.h>

#include <cstdio>

int main()
{
    const vurn::LocatorCheck check = vurn::CheckLocators("em13na", "jo01aa");
    const vurn::PathResult path =
        vurn::ComputePath(vurn::DecodeLocator(check.fromNorm), vurn::DecodeLocator(check.toNorm));
    const auto command = vurn::RotateCommand(path.azimuth);
    std::printf("%s%s\n", vurn::StrForm(path.distance).c_str(),
                command ? command->substr(0, 4).c_str() : "none");
    return check.failed ? 1 : 0;
}
