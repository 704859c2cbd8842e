export interface ParamRange {
  min: number;
  max: number;
}

export interface ErrorRow {
  /** The matching native variant's name, carried for reference only. */
  variant: string;
  /** Persian sentence(s); may hold {name} placeholders for the row's parameters. */
  message: string;
  params?: Readonly<Record<string, ParamRange>>;
}

export interface ErrorRecord {
  code: string;
  params: Record<string, number>;
}
