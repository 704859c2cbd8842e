// A picture's width×height. Inside a right-to-left line the two numbers would swap places, so the
// size is set apart to read left to right, width first.
export function PictureSize({
  width,
  height,
  digits = String,
}: {
  width: number;
  height: number;
  /** How each number is written; as it stands by default. */
  digits?: (n: number) => string;
}) {
  return <bdi dir="ltr">{`${digits(width)}×${digits(height)}`}</bdi>;
}
